// A scripted stand-in for the desktop shell's window.__HOST__, installed
// before any page script. `script` gives, per command, what the host
// answers: {value}, {error} (a rejection with that text) and an optional
// {delayMs}. Commands without an answer reject like an unknown command.
// Every call is recorded in window.__HOST_CALLS__; tests push events with
// window.__HOST_EMIT__(event, payload). plugin:http|* calls are carried out
// by the test process (window.__hostHttp), against the fake services.
(script) => {
  const calls = [];
  const listeners = new Map();
  let nextListener = 1;
  const answers = script.answers ?? {};
  const answer = (cmd, args) => {
    calls.push({ cmd, args: args ?? {} });
    if (cmd.startsWith('plugin:http|') && typeof window.__hostHttp === 'function') {
      return window.__hostHttp(cmd, args ?? {}).then((r) => {
        if (r.ok) return r.value;
        throw r.error;
      });
    }
    if (cmd === 'plugin:event|listen' || cmd === 'plugin:event|unlisten') return Promise.resolve(null);
    const a = answers[cmd];
    if (!a) return Promise.reject(`command ${cmd} not found`);
    return new Promise((resolve, reject) => {
      const settle = () => ('error' in a ? reject(a.error) : resolve(a.value ?? null));
      if (a.delayMs) setTimeout(settle, a.delayMs);
      else settle();
    });
  };
  const host = {
    invoke: (cmd, args) => answer(String(cmd), args),
    listen: (event, cb) => {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, cb);
      return answer('plugin:event|listen', { event, handler: id }).then(() => () => listeners.get(event)?.delete(id));
    },
    os: { type: 'linux', version: '12' },
    process: {
      exit: (code) => answer('plugin:process|exit', { code: code ?? 0 }),
      relaunch: () => answer('plugin:process|restart', {}),
    },
    // As the shell's bridge does: a found update carries its install step.
    updater: {
      check: () => answer('plugin:updater|check', {}).then((u) => u && {
        ...u,
        downloadAndInstall: () => answer('plugin:updater|download_and_install', {}),
      }),
    },
  };
  Object.defineProperty(window, '__HOST__', { value: host });
  window.__HOST_CALLS__ = calls;
  window.__HOST_EMIT__ = (event, payload) => listeners.get(event)?.forEach((cb) => cb({ event, payload }));
}
