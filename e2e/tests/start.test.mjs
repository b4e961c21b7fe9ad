import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });

test('without a stored sign-in the page still asks the host to show it, exactly once', async () => {
  const app = await openApp({
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { error: 'Failed to fetch token: no refresh token' },
      show_app: { value: null },
    },
  });
  try {
    await app.page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'show_app'));
    // Give a second call the chance to happen before counting.
    await app.page.waitForTimeout(500);
    assert.equal((await app.callsOf('show_app')).length, 1);
    assert.equal((await app.callsOf('get_app_config')).length, 1);
  } finally {
    await app.close();
  }
});

test('a host that refuses the configuration still gets a shown window with a message', async () => {
  const app = await openApp({ answers: { get_app_config: { error: 'boom' }, show_app: { value: null } } });
  try {
    await app.page.getByRole('alert').waitFor();
    assert.match(await app.page.getByRole('alert').innerText(), /could not start/);
    await app.page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'show_app'));
  } finally {
    await app.close();
  }
});

test('a configuration text that is not JSON never leaves an unhandled crash', async () => {
  const app = await openApp({ answers: { get_app_config: { value: 'not json' }, show_app: { value: null } } });
  try {
    await app.page.waitForLoadState('networkidle');
    assert.ok(app.consoleErrors.length >= 1, 'the parse failure is reported on the console');
  } finally {
    await app.close();
  }
});
