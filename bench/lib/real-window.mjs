// What the benches of the real program's window share (run through
// bench/lib/real-window.sh): page helpers over the WebDriver client, the
// sign-in through the fake identity server, and the figures they print.
import os from 'node:os';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const log = (...a) => console.error(...a);

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Page helpers over a `webDriver` client (see webdriver.mjs). */
export function pageHelpers(driver) {
  const wd = driver.wd;
  const findBy = async (using, value) => (await wd('POST', '/element', { using, value }))[ELEMENT];
  const find = (css) => findBy('css selector', css);
  return {
    wd,
    findBy,
    find,
    click: async (css) => wd('POST', `/element/${await find(css)}/click`, {}),
    clickXpath: async (xpath) => wd('POST', `/element/${await findBy('xpath', xpath)}/click`, {}),
    sendKeys: async (css, text) => wd('POST', `/element/${await find(css)}/value`, { text }),
    sync: (body, ...scriptArgs) => wd('POST', '/execute/sync', { script: body, args: scriptArgs }),
    // An async page script: `done` ends it; errors come back as {error}.
    page: (body, ...scriptArgs) =>
      wd('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
             (async () => { ${body} })().then(done, e => done({ error: String(e && e.stack || e) }));`,
        args: scriptArgs,
      }),
    pressEscape: () =>
      wd('POST', '/actions', {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [
              { type: 'keyDown', value: '\uE00C' },
              { type: 'keyUp', value: '\uE00C' },
            ],
          },
        ],
      }),
  };
}

export async function until(what, condition, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await condition()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');

/**
 * Starts the program at `binary` through the driver and signs in as the
 * desktop tests do: "Log in" opens the fake browser, which completes the
 * sign-in against the fake identity server.
 */
export async function openSignedIn(driver, binary) {
  const { wd, click, sync } = pageHelpers(driver);
  const caps = {
    alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
  };
  await driver.open(caps);
  await wd('POST', '/timeouts', { script: 600000, implicit: 30000 });
  await click('app-login button[data-test=log-in]');
  await until(
    'the signed-in frame',
    async () =>
      (await sync(
        `return !!document.querySelector('[data-test=history-back]') && !document.querySelector('app-splash')`,
      )) === true,
    60000,
  );
  log(`signed in; load average ${loadAverage()} on ${os.cpus().length} CPUs`);
}

// ---- figures ----
export const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(q * s.length) - 1))];
};
export const ms = (v) => (v === undefined || v === null || Number.isNaN(v) ? '-' : v.toFixed(1));
const rows = new Map(); // label -> [{total, ...parts}]
/** Prints one measurement as a tab-separated line and keeps it for `summary`. */
export function record(label, values) {
  if (!rows.has(label)) rows.set(label, []);
  rows.get(label).push(values);
  console.log(
    [
      label,
      ...Object.entries(values).map(([k, v]) => `${k}=${typeof v === 'number' ? ms(v) : v}`),
    ].join('\t'),
  );
}
/** Median and p90 of every figure recorded, per label. */
export function summary() {
  for (const [label, list] of rows) {
    const keys = Object.keys(list[0]).filter((k) => typeof list[0][k] === 'number');
    const parts = keys.map((k) => {
      const values = list.map((r) => r[k]).filter((v) => typeof v === 'number' && !Number.isNaN(v));
      return `${k} ${ms(quantile(values, 0.5))} / ${ms(quantile(values, 0.9))}`;
    });
    log(`${label} (n=${list.length}, median / p90 ms): ${parts.join('; ')}`);
  }
}
