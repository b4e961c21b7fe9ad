// The Libraries area against answers a page should not trust: a next page the
// service refuses, files without a category, a name of 255 characters without
// a break, and a narrow window. Each case opens the whole signed-in app on the
// fake library service and checks that the page stays clear and usable.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', { files: 120 });
});

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });

async function openLibrary(route, viewport) {
  const app = await openApp({
    route,
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { value: token() },
      show_app: { value: null },
      get_revit_instances: { value: [{ instance_id: 'i1', revit_version: '2025', active_document: 'Plan.rvt', views: [] }] },
      'plugin:fs|exists': { value: false },
      'plugin:window|is_maximized': { value: false },
    },
  });
  await app.page.setViewportSize(viewport);
  // The library tour would cover the page; these cases are about the pages under it.
  await app.page.evaluate(() => localStorage.setItem('hide-space-tour', 'true'));
  await app.page.reload();
  await app.page.locator('library-category .grid > library-file-card').first().waitFor({ timeout: 20_000 });
  return app;
}

const listCards = (page) => page.locator('library-category .grid > library-file-card');
const ownFaults = (app) => app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e));
const cursorRequests = async () =>
  (await fakes.control('/__control/log')).filter((r) => r.path.includes('/files/paginated') && r.path.includes('cursor='));

/** Scrolls whatever holds the page to its end (or to its top). */
const scrollList = (page, toEnd) =>
  page.locator('library-category').evaluate((el, end) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      if (/(auto|scroll)/.test(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) {
        p.scrollTop = end ? p.scrollHeight : 0;
        return;
      }
    }
  }, toEnd);

/** An element whose content is wider than its box: text that runs out of its place. */
const overflows = (locator) => locator.evaluate((el) => el.scrollWidth > el.clientWidth + 1);

/** The first page's cursor, as the service hands it out for the default sort of "All". */
async function firstCursor() {
  const r = await fetch(`${fakes.url}/libraries/lib-ada/files/paginated?pageSize=50&sortOrder=ASC&sortField=Name`,
    { headers: { authorization: 'Bearer t' } });
  return (await r.json()).nextCursor;
}

const LONG = `${'L'.repeat(200)}${'x'.repeat(51)}.rfa`; // 255 characters, no place to break

const cases = [
  {
    name: 'a next page the service refuses is asked for once, not again and again while the end stays in view',
    viewport: { width: 1280, height: 800 },
    async setup() {
      await fakes.control('/__control/library/api/fail', { route: 'paginated', query: { cursor: await firstCursor() }, status: 500 });
    },
    async check({ page }) {
      await scrollList(page, true);
      await page.locator('orvel-toaster .toast').first().waitFor({ timeout: 10_000 });
      await page.waitForTimeout(2000);
      assert.equal((await cursorRequests()).length, 1);
      assert.equal(await page.locator('orvel-toaster .toast').count(), 1);
      // The list keeps what it had, nothing is left loading.
      assert.equal(await listCards(page).count(), 50);
      assert.equal(await page.locator('library-category app-infinite-scroll app-loading').count(), 0);

      // Once the service answers again, scrolling back to the end loads the rest.
      await fakes.control('/__control/reset', {});
      await fakes.control('/__control/library/seed', { files: 120 });
      await scrollList(page, false);
      await page.waitForTimeout(300);
      for (let i = 0; i < 10 && (await listCards(page).count()) < 120; i++) {
        await scrollList(page, true);
        await page.waitForTimeout(300);
      }
      assert.equal(await listCards(page).count(), 120);
    },
  },
  {
    name: 'files without a category still count in "All", as in the header and the list',
    viewport: { width: 1280, height: 800 },
    async setup() {
      await fakes.control('/__control/library/files', {
        library_id: 'lib-ada',
        files: [{ name: 'Loose sheet.pdf', category: null }, { name: 'Loose family.rfa', category: null, brand: null, revitVersion: null }],
      });
    },
    async check({ page }) {
      const all = await page.locator('a[data-category="All"] .count').textContent();
      assert.equal(all.trim(), '122');
      assert.equal((await page.locator('[data-test="library-files"]').textContent()).trim(), '122 files');
      assert.equal(await page.locator('[data-test="files-total"]').textContent(), '122 files');
    },
  },
  {
    name: 'a file name of 255 characters without a break wraps inside the details instead of running out of them',
    viewport: { width: 1280, height: 800 },
    async setup() {
      await fakes.control('/__control/library/files', { library_id: 'lib-ada', files: [{ id: 'long-one', name: LONG, category: 'Doors', types: 2 }] });
    },
    async check({ page }) {
      await page.locator('a[data-category="Doors"]').click();
      await page.locator('library-file-card[data-file-id="long-one"]').click();
      const title = page.locator('library-file-details dialog[open] h2.title');
      await title.waitFor({ timeout: 10_000 });
      assert.equal((await title.textContent()).trim(), LONG);
      assert.equal(await overflows(title), false);
      assert.equal(await overflows(page.locator('library-file-details dialog[open]')), false);
    },
  },
  {
    name: 'a category named with 255 characters gives way on its page: the count and the sort stay whole',
    viewport: { width: 1280, height: 800 },
    async setup() {
      await fakes.control('/__control/library/files', { library_id: 'lib-ada', files: [{ name: 'Plain.rfa', category: 'C'.repeat(255) }] });
    },
    async check({ page }) {
      await page.locator(`a[data-category="${'C'.repeat(255)}"]`).click();
      const total = page.locator('[data-test="files-total"]');
      await page.waitForFunction(() => document.querySelector('[data-test="files-total"]')?.textContent === '1 files');
      const line = await total.boundingBox();
      assert.ok(line.height < 30, `the count stays on one line (${line.height}px)`);
      const sortLabel = page.locator('[data-test="sort-files"] .wrapper > button');
      assert.ok((await sortLabel.boundingBox()).width > 80, 'the sort keeps its label');
      assert.match(await sortLabel.textContent(), /Name \(A-Z\)/);
      assert.equal(await overflows(page.locator('[data-test="library-content"]')), false);
    },
  },
  {
    name: 'in a window of 900 x 650 the details keep room for the viewport and its tabs beside both panels',
    viewport: { width: 900, height: 650 },
    async setup() {
      await fakes.control('/__control/library/files', { library_id: 'lib-ada', files: [{ id: 'fam', name: 'Narrow Door.rfa', category: 'Doors', types: 3, preview: true }] });
    },
    async check({ page }) {
      await page.locator('a[data-category="Doors"]').click();
      await page.locator('library-file-card[data-file-id="fam"]').click();
      await page.locator('[data-test="type-row"]').first().waitFor({ timeout: 10_000 });
      const box = async (sel) => page.locator(`library-file-details dialog[open] ${sel}`).first().boundingBox();
      const [types, tabs, info] = [await box('.panel.types'), await box('.tabs'), await box('.panel.info')];
      // Left to right, none covering another: the types, the tabs (both of them), the type information.
      assert.ok(types.x + types.width <= tabs.x, JSON.stringify({ types, tabs }));
      assert.ok(tabs.x + tabs.width <= info.x, JSON.stringify({ tabs, info }));
      assert.ok(await page.locator('[data-test="tab-image"]').isVisible());
      await page.locator('[data-test="tab-image"]').click();
      // The selection renders on the next change detection.
      await page.locator('[data-test="tab-image"][aria-selected="true"]').waitFor({ timeout: 5_000 });
    },
  },
];

for (const c of cases) {
  test(c.name, async () => {
    await c.setup();
    const app = await openLibrary('/app/libraries/lib-ada/categories/All', c.viewport);
    try {
      await c.check(app);
      assert.deepEqual(ownFaults(app), []);
    } finally {
      await app.close();
    }
  });
}
