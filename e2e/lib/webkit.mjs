// WebKitGTK, the engine of the desktop window, for browser tests that must
// run there too: MiniBrowser on a private Xvfb display, driven through
// WebKitWebDriver (both come with the packages scripts/install-deps
// installs). `webkitAvailable()` tells a test to skip where they are missing.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';
import { webDriver } from '../../bench/lib/webdriver.mjs';

const MINIBROWSER = process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const onPath = (tool) => (process.env.PATH ?? '').split(':').some((dir) => existsSync(`${dir}/${tool}`));

export function webkitAvailable() {
  return existsSync(MINIBROWSER) && onPath('WebKitWebDriver') && onPath('Xvfb');
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = net.createServer().once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

async function waitForDriver(base) {
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * Opens MiniBrowser; resolves to {run(script, ...args), goto(url), pickFile(css, path), close(), ...}.
 * `run` executes an async script body whose `args` are given and whose
 * value (or thrown error, as {error}) comes back.
 */
export async function openWebKit() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.once('data', (d) => resolve(String(d).trim()));
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  const port = await freePort();
  // Its own process group: MiniBrowser and the web processes go with it.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: `:${display}` },
    stdio: 'ignore',
    detached: true,
  });
  const base = `http://127.0.0.1:${port}`;
  const driver = webDriver(base);
  const stop = () => {
    try {
      process.kill(-driverProcess.pid, 'SIGTERM');
    } catch {}
    xvfb.kill();
  };
  try {
    await waitForDriver(base);
    await driver.open({ alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } });
  } catch (e) {
    stop();
    throw e;
  }
  return {
    /** The process group of the driver, MiniBrowser and the engine's processes. */
    processGroup: driverProcess.pid,
    /** How long `run` may take before the driver gives up on it. */
    scriptTimeout: (ms) => driver.wd('POST', '/timeouts', { script: ms }),
    goto: (url) => driver.wd('POST', '/url', { url }),
    /** Picks a file on disk in the file input `css`, as the file chooser would. */
    async pickFile(css, file) {
      const found = await driver.wd('POST', '/element', { using: 'css selector', value: css });
      await driver.wd('POST', `/element/${found['element-6066-11e4-a52e-4f735466cecf']}/value`, { text: file });
    },
    run: (body, ...args) =>
      driver.wd('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
                 (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`,
        args,
      }),
    async close() {
      await driver.close();
      stop();
    },
  };
}
