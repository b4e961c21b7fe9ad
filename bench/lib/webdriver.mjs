// What the whole-program benches driven through WebKitWebDriver share: their
// "--name value" arguments and a small W3C WebDriver client.

/** "--name value" pairs of the command line as an object. */
export function parseArgs(argv = process.argv.slice(2)) {
  const args = {};
  for (let i = 0; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

/**
 * A client of the driver at `base`. `wd(method, path, body)` sends to the
 * open session (paths starting with "/session" are taken as they are) and
 * gives the answer's value, or throws with the driver's answer.
 */
export function webDriver(base) {
  const driver = {
    session: '',
    async wd(method, path, body) {
      const url = `${base}${path.startsWith('/session') ? '' : `/session/${driver.session}`}${path}`;
      const res = await fetch(url, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = await res.json();
      if (res.status !== 200) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json).slice(0, 400)}`);
      return json.value;
    },
    async open(capabilities) {
      driver.session = (await driver.wd('POST', '/session', { capabilities })).sessionId;
    },
    async close() {
      await driver.wd('DELETE', `/session/${driver.session}`).catch(() => {});
    },
  };
  return driver;
}
