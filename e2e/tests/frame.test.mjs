import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText, signedInAnswers } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const instance = (id, version, doc) => ({ instance_id: id, revit_version: version, active_document: doc, views: [] });

function signedIn(extra = {}) {
  return { ...signedInAnswers(fakes.url), ...extra };
}

async function withApp(options, body) {
  const app = await openApp(options);
  try {
    await body(app);
  } finally {
    await app.close();
  }
}

/** Signed in, on Discover, with the splash gone (the title bar then shows its navigation). */
async function enterArea(app) {
  await app.page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
  await app.page.locator('[data-test="history-back"]').waitFor({ timeout: 20_000 });
}

const boxes = (page) =>
  page.locator('orvel-toaster .toast').evaluateAll((els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, height: r.height, opacity: getComputedStyle(el).opacity,
        transform: getComputedStyle(el).transform, bodyVisible: getComputedStyle(el.querySelector('.body')).visibility };
    }));

test('toasts stack newest in front, fan out on hover and hold the front toast while hovered', async () => {
  // Each click on Help fails to open the browser, and the failure is toasted.
  await withApp({ answers: signedIn({ open_external_url: { error: 'no browser' } }) }, async (app) => {
    await enterArea(app);
    const help = app.page.locator('[data-test="sidebar-help"]');
    for (let i = 0; i < 4; i++) await help.click();
    const toasts = app.page.locator('orvel-toaster .toast');
    await app.page.waitForFunction(() => document.querySelectorAll('orvel-toaster .toast').length === 4);
    // Let the enter animations finish.
    await app.page.waitForTimeout(400);

    const front = await app.page.locator('orvel-toaster').evaluate((el) =>
      parseFloat(getComputedStyle(el).getPropertyValue('--front-toast-height')));
    let b = await boxes(app.page);
    assert.ok(front > 20, `front height ${front}`);
    assert.equal(Math.round(b[0].height), Math.round(front));
    // Two toasts peek out behind the front one, smaller and without their body; the fourth is hidden.
    assert.equal(b[0].transform, 'none');
    assert.match(b[1].transform, /^matrix\(0\.98, 0, 0, 0\.98, 0, -8\)$/);
    assert.match(b[2].transform, /^matrix\(0\.96, 0, 0, 0\.96, 0, -16\)$/);
    assert.equal(b[1].bodyVisible, 'hidden');
    assert.equal(b[3].opacity, '0');

    // Hover: every toast at its own height, each above the newer ones with a gap.
    await toasts.first().hover();
    await app.page.waitForTimeout(400);
    b = await boxes(app.page);
    for (let i = 1; i < 4; i++) {
      assert.ok(b[i].bottom <= b[i - 1].top - 15, `toast ${i} overlaps: ${JSON.stringify(b)}`);
      assert.equal(b[i].opacity, '1');
    }
    // Held well past its five seconds while hovered.
    await app.page.waitForTimeout(6_000);
    assert.equal(await toasts.count(), 4);

    // Leaving starts a fresh timer for the front toast only.
    await app.page.mouse.move(5, 300);
    await app.page.waitForTimeout(3_000);
    assert.equal(await toasts.count(), 4);
    await app.page.waitForFunction(() => document.querySelectorAll('orvel-toaster .toast').length === 3,
      null, { timeout: 5_000 });
  });
});

test('the Revit selector groups instances by version, newest first, and follows the native list', async () => {
  const list = [instance('a', '2024', 'Tower.rvt'), instance('b', '2025', null), instance('c', '2024', '')];
  await withApp({ answers: signedIn({ get_revit_instances: { value: list } }) }, async (app) => {
    await enterArea(app);
    const selector = app.page.locator('[data-test="revit-selector"]');
    // Nothing was selected: the first instance with a document is.
    await app.page.waitForFunction(() =>
      document.querySelector('[data-test="revit-selector"]')?.textContent.includes('Tower.rvt (Revit 2024)'));
    assert.match(await selector.getAttribute('class'), /\bconnected\b/);

    await selector.click();
    // The list is drawn in the frame after the click.
    await app.page.locator('[data-test="revit-list"] li').first().waitFor();
    const rows = await app.page.locator('[data-test="revit-list"] li').evaluateAll((els) =>
      els.map((el) => el.dataset.test === 'revit-version' ? el.textContent.trim() : el.dataset.instanceId));
    assert.deepEqual(rows, ['Revit 2025', 'b', 'Revit 2024', 'a', 'c']);

    await app.page.locator('[data-instance-id="c"]').click();
    await app.page.waitForFunction(() =>
      document.querySelector('[data-test="revit-selector"]').textContent.includes('Unsaved file (Revit 2024)'));
    // The list fades out quickly once a choice is made.
    await app.page.locator('[data-test="revit-list"]').waitFor({ state: 'detached', timeout: 2_000 });

    // The chosen instance disconnects: the first one with a document takes over.
    await app.emit('revit-document-state', [list[1], list[0]]);
    await app.page.waitForFunction(() =>
      document.querySelector('[data-test="revit-selector"]').textContent.includes('Tower.rvt (Revit 2024)'));

    // No Revit at all: the selector is no longer green and does not open.
    await app.emit('revit-document-state', []);
    await app.page.waitForFunction(() =>
      !document.querySelector('[data-test="revit-selector"]').classList.contains('connected'));
    await selector.click();
    assert.equal(await app.page.locator('[data-test="revit-list"]').count(), 0);

    // A malformed event changes nothing.
    await app.emit('revit-document-state', [list[0]]);
    await app.emit('revit-document-state', { not: 'a list' });
    await app.page.waitForTimeout(200);
    assert.match(await selector.textContent(), /Tower\.rvt \(Revit 2024\)/);
  });
});

/** The running animations' targets (by tag or data-test) with their durations. */
const animations = (page) => page.evaluate(() =>
  document.getAnimations().map((a) => {
    const target = a.effect?.target;
    return { target: target?.dataset?.test ?? target?.tagName.toLowerCase(), ms: a.effect?.getTiming().duration };
  }));

test('a new page grows in over 600 ms; the Revit list fades in over 100 ms', async () => {
  const list = [instance('a', '2024', 'Tower.rvt'), instance('b', '2025', 'Bridge.rvt')];
  await withApp({ answers: signedIn({ get_revit_instances: { value: list } }) }, async (app) => {
    await enterArea(app);
    await app.page.locator('[data-test="sidebar-libraries"]').click();
    await app.page.waitForFunction(() =>
      document.getAnimations().some((a) => a.effect?.target?.tagName === 'APP-LIBRARY'),
      null, { timeout: 2_000 });
    const page = (await animations(app.page)).filter((a) => a.target === 'app-library');
    // (The placing style step shows as a 0 ms animation beside it.)
    assert.ok(page.some((a) => a.ms === 600), JSON.stringify(page));

    await app.page.locator('[data-test="revit-selector"]').click();
    await app.page.waitForFunction(() =>
      document.getAnimations().some((a) => a.effect?.target?.dataset?.test === 'revit-list'),
      null, { timeout: 2_000 });
    const fade = (await animations(app.page)).filter((a) => a.target === 'revit-list');
    assert.deepEqual(fade.map((a) => a.ms), [100]);
  });
});

test('a failed update install shows the error and offers "Update now" again', async () => {
  const answers = signedIn({
    'plugin:updater|check': { value: { version: '0.9.0', currentVersion: '0.8.8' } },
    // Long enough that the busy state is seen on a loaded machine.
    'plugin:updater|download_and_install': { error: 'signature mismatch', delayMs: 3000 },
  });
  await withApp({ answers }, async (app) => {
    const button = app.page.locator('app-updater [data-test="update-now"]');
    await button.waitFor({ timeout: 15_000 });
    await button.click();
    // While it installs, the button is busy and further clicks do nothing.
    await app.page.waitForFunction(() => document.querySelector('app-updater [data-test="update-now"]').disabled);
    await app.page.locator('[data-test="update-error"]').waitFor();
    assert.equal(await app.page.locator('[data-test="update-error"]').textContent(), 'signature mismatch');
    assert.equal(await button.isDisabled(), false);
    assert.doesNotMatch(await app.page.locator('[data-test="update-status"]').textContent(), /installing/);

    await button.click();
    await app.page.waitForFunction(() =>
      window.__HOST__ && window.__HOST_CALLS__.filter((c) => c.cmd === 'plugin:updater|download_and_install').length === 2);
    assert.equal((await app.callsOf('plugin:process|restart')).length, 0);
    // History is off while the prompt stands.
    await app.page.locator('[data-test="history-back"]').waitFor({ timeout: 20_000 });
    assert.equal(await app.page.locator('[data-test="history-back"]').isDisabled(), true);
  });
});

test('the splash covers the signed-in area for a few seconds each time it is entered, not on moves within it', async () => {
  await withApp({ answers: signedIn() }, async (app) => {
    const { page } = app;
    const splash = page.locator('app-main app-splash');
    const back = page.locator('[data-test="history-back"]');

    // Right on entry: the splash is up and the title bar holds back its navigation.
    await page.locator('app-main').waitFor({ timeout: 15_000 });
    assert.equal(await splash.count(), 1);
    assert.equal(await back.count(), 0);
    // Then it goes, and the navigation comes.
    await splash.waitFor({ state: 'detached', timeout: 10_000 });
    await back.waitFor({ timeout: 5_000 });

    // Moving between pages of the area keeps it away.
    await page.locator('[data-test="sidebar-libraries"]').click();
    await page.waitForURL((u) => u.pathname.startsWith('/app/libraries'), { timeout: 10_000 });
    await page.waitForTimeout(500);
    assert.equal(await splash.count(), 0);

    // Leaving for the sign-in page and coming back enters the area again.
    await page.evaluate(() => {
      history.pushState(null, '', '/login');
      dispatchEvent(new PopStateEvent('popstate', { state: null }));
    });
    await page.locator('app-login').waitFor({ timeout: 10_000 });
    assert.equal(await page.locator('app-main').count(), 0);
    await page.goBack();
    await page.locator('app-main').waitFor({ timeout: 15_000 });
    assert.equal(await splash.count(), 1);
    assert.equal(await back.count(), 0);
    await splash.waitFor({ state: 'detached', timeout: 10_000 });
    await back.waitFor({ timeout: 5_000 });
  });
});

test('the feedback entry opens the configured form, and is absent without one', async () => {
  const form = `${fakes.url}/web/forms/feedback`;
  const withForm = signedIn({ get_app_config: { value: configText(fakes.url, { feedback_form_url: form }) },
    open_external_url: { value: null } });
  await withApp({ answers: withForm }, async (app) => {
    await enterArea(app);
    await app.page.locator('[data-test="sidebar-feedback"]').click();
    await app.page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'open_external_url'));
    assert.deepEqual((await app.callsOf('open_external_url')).map((c) => c.args), [{ url: form }]);
  });
  await withApp({ answers: signedIn({ get_app_config: { value: configText(fakes.url, { feedback_form_url: '' }) } }) },
    async (app) => {
      await enterArea(app);
      assert.equal(await app.page.locator('[data-test="sidebar-feedback"]').count(), 0);
    });
});
