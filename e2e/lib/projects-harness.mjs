// What the browser tests of the Projects area share: one set of fake services
// per test file, emptied before each test, the signed-in app opened at a
// project page, the fake's request log and the page faults that are ours.
import { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from './harness.mjs';

/** Where the fake second product answers; its request log lists full paths. */
export const BASE = '/service/gateway/orvel-manager';

/**
 * Starts the fake services for this test file and empties them (every
 * service's state, and the second product's records) before each test. The
 * handle works from the first hook on; a file's own `beforeEach` registered
 * after this call seeds on top of the emptied state.
 */
export function projectFakes() {
  let started = null;
  before(async () => { started = await startFakeServices(); });
  after(async () => { await started?.close(); });
  beforeEach(async () => {
    await started.control('/__control/reset', {});
    await started.control('/__control/quevant/clear', {});
  });
  return {
    get url() { return started.url; },
    control: (path, body) => started.control(path, body),
  };
}

/**
 * Opens the app signed in, waits out the signed-in area's splash, then moves
 * to `path` as an in-app navigation (the way a click would, no reload).
 */
export async function openSignedInAt(fakes, path, { answers = {}, storage } = {}) {
  const app = await openApp({ answers: { ...signedInAnswers(fakes.url), ...answers }, storage });
  const { page } = app;
  await page.waitForURL((u) => u.pathname.startsWith('/app/'), { timeout: 20_000 });
  await page.waitForSelector('app-splash', { state: 'detached', timeout: 20_000 });
  await page.evaluate((p) => { history.pushState({}, '', p); dispatchEvent(new PopStateEvent('popstate')); }, path);
  return app;
}

/** The logged requests to the second product with this method and path (the query left off). */
export const requestsTo = async (fakes, method, path) =>
  (await fakes.control('/__control/log')).filter((r) => r.method === method && r.path.split('?')[0] === BASE + path);

/** Console errors that are the app's own faults, not the network's. */
export const ownFaults = (app) => app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e));

/** Waits until `check` holds, asking again every 50 ms on the test's own clock. */
export async function waitFor(check, ms = 10_000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail('timed out waiting');
    await new Promise((r) => setTimeout(r, 50));
  }
}
