// The Discover product flyout in a real engine, hosted by a small test page
// with the application's HTTP channel against the fake marketplace: the type
// selection dialog hands the chosen types to the add-in, and a quick switch
// between products never shows the first one's files.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { openApp, startFakeServices, configText, repoRoot } from '../lib/harness.mjs';
import { buildNgHarness } from '../lib/ng-harness.mjs';

let fakes;
let harness;
before(async () => {
  [fakes, harness] = await Promise.all([startFakeServices(), buildNgHarness('product')]);
});
after(async () => {
  await fakes?.close();
  await harness?.remove();
});
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });
// The catalog as the host hands it back: one piece holding the whole file.
const catalogPiece = async () => {
  const bytes = await readFile(path.join(repoRoot, 'tests/fakes/fixtures/discover/catalogs/utf16le-bom.txt'));
  return { base64: bytes.toString('base64'), size: bytes.length };
};

async function withPage(extra, body) {
  const app = await openApp({
    dist: harness.root,
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { value: token() },
      get_revit_instances: { value: [{ instance_id: 'i1', revit_version: '2025', active_document: 'Plan.rvt', views: [] }] },
      'plugin:fs|exists': { value: false },
      ...extra,
    },
  });
  try {
    await app.page.locator('#open-p-door-oak').waitFor({ timeout: 15_000 });
    await body(app);
  } finally {
    await app.close();
  }
}

const card = (page, name) => page.locator('file-card', { hasText: name });

test('the type selection loads exactly the ticked types into the current Revit', async () => {
  const answers = {
    download_file: { value: '/home/u/Downloads/Oak Door.txt' },
    'plugin:fs|read_file': { value: await catalogPiece() },
    load_revit_family: { value: null },
  };
  await withPage(answers, async ({ page, callsOf, consoleErrors }) => {
    await page.click('#open-p-door-oak');
    const door = card(page, 'Oak Door.rfa');
    await door.waitFor({ timeout: 10_000 });
    assert.match(await door.textContent(), /TYPE CATALOG/);
    await door.locator('[data-test="load"]').click();

    const dialog = page.locator('app-revit-family-catalog dialog[open]');
    await dialog.waitFor({ timeout: 10_000 });
    const headers = await dialog.locator('thead th').allTextContents();
    assert.deepEqual(headers.map((h) => h.trim()), ['', 'Type name', 'Width', 'Height', 'Finish']);
    const rows = dialog.locator('.type-row');
    assert.equal(await rows.count(), 3);
    const load = dialog.locator('[data-test="load-types"]');
    assert.equal((await load.textContent()).trim(), 'Load all types');
    await rows.nth(0).click();
    await rows.nth(2).click();
    // The label follows the ticks at the next change detection, not within
    // the click: wait for it, then say what it reads if it never gets there.
    await page
      .waitForFunction(
        () => document.querySelector('app-revit-family-catalog [data-test="load-types"]')?.textContent.trim() === 'Load 2 types',
        undefined,
        { timeout: 5_000 },
      )
      .catch(() => {});
    assert.equal((await load.textContent()).trim(), 'Load 2 types');
    await load.click();
    await page.locator('app-revit-family-catalog').waitFor({ state: 'detached' });

    await page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'load_revit_family'));
    const [call] = await callsOf('load_revit_family');
    assert.deepEqual(call.args.types, ['Dør 900 x 2100', 'Tür 1200 x 2400']);
    assert.equal(call.args.instanceId, 'i1');
    assert.equal(call.args.fileName, 'Oak Door.rfa');
    assert.equal(call.args.url, `${fakes.url}/files/Oak%20Door.rfa`);
    assert.equal(call.args.anonymous, false);
    await page.locator('orvel-toaster .toast', { hasText: 'Loading family' }).waitFor();
    assert.deepEqual(consoleErrors, []);
  });
});

test('a quick switch shows only the second product, and its script-bearing description stays inert', async () => {
  await fakes.control('/__control/marketplace/gate', { route: 'details', query: { productPermalink: 'door-oak' } });
  await withPage({}, async ({ page }) => {
    await page.click('#open-p-door-oak');
    // Wait until the first product's request is held, then switch.
    for (let i = 0; i < 50; i++) {
      const { waiting } = await fakes.control('/__control/marketplace/gate');
      if (waiting.length > 0) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    await page.click('#open-p-gate');
    await card(page, 'Gate.rfa').waitFor({ timeout: 10_000 });
    await fakes.control('/__control/marketplace/release', { route: 'details', query: { productPermalink: 'door-oak' } });
    await page.waitForTimeout(500);
    assert.equal(await card(page, 'Oak Door.rfa').count(), 0);
    assert.match(await page.locator('orvel-flyout h2').textContent(), /Garden Gate/);
    // Gate.rfa's catalog is named gate.txt: not its catalog.
    assert.doesNotMatch(await card(page, 'Gate.rfa').textContent(), /TYPE CATALOG/);

    await page.click('[data-tab="information"]');
    await page.locator('app-product-details').waitFor();
    await page.locator('app-product-details button[aria-expanded]').click();
    assert.match(await page.locator('app-product-details .description').innerHTML(), /<b>Nordwood<\/b>/);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });
});

test('the 3D preview shows the zipped OBJ and lets the member pick the other preview', async () => {
  await withPage({}, async ({ page }) => {
    await page.click('#open-p-door-oak');
    await page.locator('[data-tab="information"]').click();
    const preview = page.locator('app-product-preview');
    await preview.locator('canvas').waitFor({ timeout: 15_000 });
    await preview.locator('preview-dropdown').waitFor({ timeout: 15_000 });
    assert.equal(await preview.locator('.cover').count(), 0);
    await preview.locator('preview-dropdown button').first().click();
    await page.getByText('Oak Door (Y up)').click();
    await preview.locator('preview-dropdown').waitFor({ timeout: 15_000 });
    assert.equal(await page.locator('orvel-toaster .toast').count(), 0);
    // The pictures are one toggle away.
    await page.locator('[data-test="gallery-toggle"]').click();
    await page.locator('app-product-gallery img.picture').waitFor();
    assert.equal(await preview.count(), 0);
  });
});
