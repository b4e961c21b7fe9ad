// The library tour in a real engine, hosted by a small page with the four
// marked elements at known places: the frame around each element, where each
// step's dialog lands (and how it is kept inside the window), the keys, and
// that the tour is offered once, also when the page is left during its start
// dialog; and once in the whole application, on a library's category page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cp, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { configText, openApp, repoRoot, startFakeServices } from '../lib/harness.mjs';
import { buildNgHarness } from '../lib/ng-harness.mjs';
import { startStaticServer } from '../lib/static-server.mjs';

let harness;
let server;
let browser;

before(async () => {
  harness = await buildNgHarness('library-tour');
  // The loops the dialogs show, and the application's style sheet when built,
  // so the dialogs have their real sizes.
  await cp(path.join(repoRoot, 'web/public/assets'), path.join(harness.root, 'assets'), { recursive: true });
  const dist = path.join(repoRoot, 'web/dist/app/browser');
  const sheet = (await readdir(dist).catch(() => [])).find((f) => /^styles-.*\.css$/.test(f));
  if (sheet) {
    await cp(path.join(dist, sheet), path.join(harness.root, 'styles.css'));
    const index = path.join(harness.root, 'index.html');
    const html = await readFile(index, 'utf8');
    await writeFile(index, html.replace('</head>', '<link rel="stylesheet" href="/styles.css"></head>'));
  }
  server = await startStaticServer(harness.root);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await harness?.remove();
});

// One browser context per test: its own local storage.
async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(server.url + '/');
  await page.locator('#mount').waitFor();
  return { page, errors, close: () => context.close() };
}

const startDialog = (page) => page.locator('app-library-tour dialog[open]');
const stepDialog = (page) => page.locator('[data-test="tour-step"]');
const marker = (page) => page.evaluate(() => localStorage.getItem('hide-space-tour'));

async function box(page, selector) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { top: r.top, left: r.left, width: r.width, height: r.height };
  }, selector);
}

/**
 * Waits until the shown step is `step` and the frame and dialog stand where
 * `expected` (given the element's box and the dialog's size) puts them; fails
 * with what was there instead.
 */
async function expectStep(page, step, expected) {
  let seen;
  for (let i = 0; i < 50; i++) {
    const shown = await stepDialog(page).getAttribute('data-step').catch(() => null);
    if (shown === String(step)) {
      const element = await box(page, `[data-tour-step="${step}"]:not([data-test])`);
      const frame = await box(page, '[data-test="tour-frame"]');
      const dialog = await box(page, '[data-test="tour-step"]');
      const want = expected(element, dialog);
      seen = {
        frame,
        dialog: { top: dialog.top, left: dialog.left },
        want: {
          frame: {
            top: element.top - 8,
            left: element.left - 8,
            width: element.width + 16,
            height: element.height + 16,
          },
          dialog: want,
        },
      };
      if (JSON.stringify({ frame, dialog: seen.dialog }) === JSON.stringify(seen.want)) {
        return { element, dialog };
      }
    }
    await page.waitForTimeout(50);
  }
  assert.fail(`step ${step}: ${JSON.stringify(seen)}`);
}

test('offered once: the start dialog holds against Escape and the backdrop; leaving the page during it ends the tour', async () => {
  const { page, errors, close } = await openPage();
  try {
    const dialog = startDialog(page);
    await dialog.waitFor({ timeout: 10_000 });
    assert.match(await dialog.textContent(), /Welcome to your library/);
    assert.ok(
      await dialog.locator('img').evaluate((img) => img.complete && img.naturalWidth > 0),
      'the start loop is shown',
    );
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 700);
    assert.equal(await dialog.count(), 1, 'still open');
    assert.equal(await marker(page), null);

    await page.evaluate(() => window.__TOGGLE_TOUR__()); // the page goes away
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await marker(page), 'true');
    await page.evaluate(() => window.__TOGGLE_TOUR__()); // and comes back
    await page.waitForTimeout(300);
    assert.equal(await startDialog(page).count(), 0);
    await page.reload();
    await page.locator('#mount').waitFor();
    await page.waitForTimeout(300);
    assert.equal(await startDialog(page).count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('each step frames its element and places its dialog, kept inside the window; keys move; finishing ends for good', async () => {
  const { page, errors, close } = await openPage();
  try {
    await startDialog(page).waitFor({ timeout: 10_000 });
    await page.click('[data-test="tour-start"]');

    const right = (el) => ({ top: el.top - 8, left: el.left + el.width + 32 });
    // The first recent upload: to its right, level with the frame's top.
    await expectStep(page, 0, right);
    assert.ok(
      await stepDialog(page).locator('img').evaluate((img) => img.complete && img.naturalWidth > 0),
      'the step loop is shown',
    );
    assert.equal(await stepDialog(page).locator('h2').textContent(), 'Your latest uploads');
    assert.equal(await page.locator('[data-test="tour-previous"]').isDisabled(), true);

    // The upload button, 20 px from the right edge: centred below it would
    // reach past the window, so the dialog is moved in, 16 px from the edge.
    await page.keyboard.press('ArrowRight');
    const upload = await expectStep(page, 1, (el, d) => ({ top: el.top + el.height + 32, left: 1280 - d.width - 16 }));
    assert.ok(upload.element.left + upload.element.width / 2 + upload.dialog.width / 2 > 1280, 'the unclamped place reaches past the edge');
    assert.equal(await stepDialog(page).locator('h2').textContent(), 'Upload content');

    // Modifier keys leave the tour alone.
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Control+Enter');
    await expectStep(page, 1, (el, d) => ({ top: el.top + el.height + 32, left: 1280 - d.width - 16 }));

    await page.keyboard.press('Enter');
    await expectStep(page, 2, right);
    await page.keyboard.press('ArrowLeft');
    await expectStep(page, 1, (el, d) => ({ top: el.top + el.height + 32, left: 1280 - d.width - 16 }));
    await page.click('[data-test="tour-next"]');
    await expectStep(page, 2, right);

    // The invite button: below it, the dialog's right edge 8 px past the button's.
    await page.keyboard.press('ArrowRight');
    await expectStep(page, 3, (el, d) => ({ top: el.top + el.height + 32, left: el.left + el.width + 8 - d.width }));
    assert.equal((await page.locator('[data-test="tour-next"]').textContent()).trim(), 'Finish');
    await page.screenshot({ path: path.join(process.env.TOUR_SHOTS ?? harness.root, 'library-tour-step-3.png') });

    assert.equal(await marker(page), null);
    await page.keyboard.press('Enter');
    await page.locator('[data-test="tour-layer"]').waitFor({ state: 'detached' });
    assert.equal(await marker(page), 'true');

    // Neither a second mount nor a restart offers it again.
    await page.click('#mount');
    await page.click('#mount');
    await page.waitForTimeout(300);
    assert.equal(await startDialog(page).count(), 0);
    await page.reload();
    await page.locator('#mount').waitFor();
    await page.waitForTimeout(300);
    assert.equal(await startDialog(page).count(), 0);
    assert.equal(await stepDialog(page).count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('without a recent upload the tour starts at the upload button; the frame and the dialog follow the element and the window', async () => {
  const { page, errors, close } = await openPage();
  try {
    await startDialog(page).waitFor({ timeout: 10_000 });
    await page.evaluate(() => document.querySelector('[data-tour-step="0"]').remove());
    await page.click('[data-test="tour-start"]');
    // The upload button keeps its own placement (below it), though it is now the first step.
    await expectStep(page, 1, (el, d) => ({ top: el.top + el.height + 32, left: 1280 - d.width - 16 }));
    assert.equal(await page.locator('[data-test="tour-previous"]').isDisabled(), true);
    await page.keyboard.press('ArrowRight');
    const right = (el) => ({ top: el.top - 8, left: el.left + el.width + 32 });
    await expectStep(page, 2, right);

    // The category list grows: the frame grows with it.
    await page.evaluate(() => window.__LIST_HEIGHT__(560));
    const grown = await expectStep(page, 2, right);
    assert.equal(grown.element.height, 560);

    // A lower window, 20 px short of the dialog's place: it rises to 16 px above the bottom.
    const height = grown.element.top - 8 + grown.dialog.height - 20;
    await page.setViewportSize({ width: 1280, height });
    await expectStep(page, 2, (el, d) => ({ top: height - d.height - 16, left: el.left + el.width + 32 }));

    // A narrow window: moved in from the right edge as well.
    await page.setViewportSize({ width: 500, height });
    await expectStep(page, 2, (el, d) => ({ top: height - d.height - 16, left: 500 - d.width - 16 }));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// In the application: the category page of a library the member may upload
// to offers the tour; going back in the history while its start dialog is
// open ends it, so no later visit offers it again.
test('in the app: leaving the category page during the start dialog ends the tour for good', async () => {
  const fakes = await startFakeServices();
  let app;
  try {
    await fakes.control('/__control/library/seed', {});
    const token = JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });
    app = await openApp({
      answers: {
        get_app_config: { value: configText(fakes.url) },
        get_token: { value: token },
        show_app: { value: null },
        get_revit_instances: { value: [] },
        'plugin:fs|exists': { value: false },
        'plugin:window|is_maximized': { value: false },
      },
    });
    const { page } = app;
    const openLibrary = async () => {
      await page.evaluate(() => {
        history.pushState({}, '', '/app/libraries/lib-ada/categories/All');
        dispatchEvent(new PopStateEvent('popstate'));
      });
      await page.locator('library-recent-uploads [data-tour-step="0"]').waitFor({ timeout: 15_000 });
    };
    await page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
    await openLibrary();
    const dialog = startDialog(page);
    await dialog.waitFor({ timeout: 10_000 });
    assert.equal(await marker(page), null);

    // The title bar's arrows rest while a dialog is open; the browser's history does not.
    await page.goBack();
    await page.waitForURL((u) => u.pathname === '/app/discover');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await marker(page), 'true');

    await openLibrary();
    await page.waitForTimeout(500);
    assert.equal(await startDialog(page).count(), 0);
  } finally {
    await app?.close();
    await fakes.close();
  }
});
