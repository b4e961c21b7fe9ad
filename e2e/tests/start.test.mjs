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

test('a configuration text that is not JSON is reported, and the page still starts and shows itself', async () => {
  const app = await openApp({
    answers: { get_app_config: { value: 'not json' }, show_app: { value: null }, get_token: { error: 'no token' } },
  });
  const crashes = [];
  app.page.on('pageerror', (e) => crashes.push(e));
  try {
    await app.page.locator('app-login').waitFor();
    await app.page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'show_app'));
    await app.page.waitForTimeout(300);
    assert.equal((await app.callsOf('show_app')).length, 1);
    assert.ok(app.consoleErrors.some((t) => /configuration/i.test(t)), app.consoleErrors.join('\n'));
    assert.deepEqual(crashes, []);
  } finally {
    await app.close();
  }
});

test('dragging a file over the page shows "not allowed" and a drop opens nothing', async () => {
  const app = await openApp({
    answers: { get_app_config: { value: configText(fakes.url) }, show_app: { value: null }, get_token: { error: 'no token' } },
  });
  try {
    await app.page.locator('app-login').waitFor();
    const outcome = await app.page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'a.rfa'));
      const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
      document.body.dispatchEvent(over);
      const drop = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
      document.body.dispatchEvent(drop);
      return { overPrevented: over.defaultPrevented, effect: data.dropEffect, dropPrevented: drop.defaultPrevented };
    });
    assert.deepEqual(outcome, { overPrevented: true, effect: 'none', dropPrevented: true });
  } finally {
    await app.close();
  }
});
