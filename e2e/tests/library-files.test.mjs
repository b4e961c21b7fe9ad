// A library's category pages against the fake library service: paging by
// cursor to the end, sorting, deleting (and a refused delete), the start banner.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from '../lib/harness.mjs';

// The library tour was seen in an earlier session: its dialog stays out of the way.
const TOUR_SEEN = { 'hide-space-tour': 'true' };

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const signedIn = () => signedInAnswers(fakes.url);

async function withLibraryPage(route, body) {
  const app = await openApp({ route, answers: signedIn(), storage: TOUR_SEEN });
  try {
    await app.page.setViewportSize({ width: 1400, height: 900 });
    await body(app);
    // No fault of the page's own (the feature-flag service is out of reach here and says so).
    assert.deepEqual(app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e)), []);
  } finally {
    await app.close();
  }
}

/** The cards of the list (not those of the recent uploads, nor the one inside a delete dialog). */
const listCards = (page) => page.locator('library-category .grid > library-file-card');
const listIds = (page) => listCards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-file-id')));
const total = (page) => page.locator('[data-test="files-total"]').textContent();
const waitCards = (page, n) =>
  page.waitForFunction((want) => document.querySelectorAll('library-category .grid > library-file-card').length === want,
    n, { timeout: 15_000 });

/** Scrolls whatever holds the page to its end. */
const scrollToEnd = (page) =>
  page.locator('library-category').evaluate((el) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      if (/(auto|scroll)/.test(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) {
        p.scrollTop = p.scrollHeight;
        return;
      }
    }
    window.scrollTo(0, document.body.scrollHeight);
  });

const pageRequests = async () =>
  (await fakes.control('/__control/log')).filter((r) => r.method === 'GET' && r.path.includes('/files/paginated'))
    .map((r) => new URL(r.path, fakes.url).searchParams);

/** What the service itself answers for a first page, as the page should show it. */
async function serviceIds(libraryId, query) {
  const r = await fetch(`${fakes.url}/libraries/${libraryId}/files/paginated?pageSize=50&${query}`,
    { headers: { Authorization: 'Bearer t' } });
  return (await r.json()).items.map((f) => f.id);
}

async function openDeleteDialog(page, fileId) {
  const card = page.locator(`library-category .grid > library-file-card[data-file-id="${fileId}"]`);
  await card.locator('app-menu button.trigger').click();
  await card.locator('[data-test="delete"]').click();
  const confirm = page.locator('[data-test="confirm-delete"]');
  await confirm.waitFor();
  return confirm;
}

test('pages of 50 load by cursor as the list scrolls, to the end and no further, none twice', async () => {
  await fakes.control('/__control/library/seed', { files: 120 });
  await withLibraryPage('/app/libraries/lib-ada/categories/All', async ({ page }) => {
    await waitCards(page, 50);
    assert.equal(await total(page), '120 files');
    for (let i = 0; i < 20 && (await listCards(page).count()) < 120; i++) {
      await scrollToEnd(page);
      await page.waitForTimeout(200);
    }
    await waitCards(page, 120);
    const ids = await listIds(page);
    assert.equal(new Set(ids).size, 120);
    // Whatever the scrolling did meanwhile: one first page and one request per cursor.
    await scrollToEnd(page);
    await page.waitForTimeout(500);
    const asked = await pageRequests();
    assert.deepEqual(asked.map((q) => q.get('pageSize')), ['50', '50', '50']);
    assert.equal(asked[0].has('cursor'), false);
    assert.equal(new Set(asked.slice(1).map((q) => q.get('cursor'))).size, 2);
    assert.ok(asked.every((q) => !q.has('category') && q.get('sortOrder') === 'ASC' && q.get('sortField') === 'Name'));
  });
});

test('a window taller than a page keeps loading pages until the end leaves the view', async () => {
  await fakes.control('/__control/library/seed', { files: 120 });
  await withLibraryPage('/app/libraries/lib-ada/categories/All', async ({ page }) => {
    // The end stays in view after the second page: nothing scrolls, no new sighting of the end.
    await page.setViewportSize({ width: 1400, height: 7000 });
    await waitCards(page, 120);
    assert.equal((await pageRequests()).length, 3);
  });
});

test('moving to another category animates no card: only a new area page grows in', async () => {
  await fakes.control('/__control/library/seed', { files: 120 });
  await withLibraryPage('/app/libraries/lib-ada/categories/All', async ({ page }) => {
    await waitCards(page, 50);
    // Every animation started from here on, by its target.
    await page.evaluate(() => {
      window.__animated = [];
      const seen = new Set();
      const watch = () => {
        for (const a of document.getAnimations()) {
          if (seen.has(a)) continue;
          seen.add(a);
          window.__animated.push(a.effect?.target?.tagName.toLowerCase());
        }
        requestAnimationFrame(watch);
      };
      for (const a of document.getAnimations()) seen.add(a);
      watch();
    });
    await page.locator('library-categories-sidebar a[data-category="Doors"]').click();
    await page.waitForURL((u) => u.pathname.endsWith('/categories/Doors'));
    await waitCards(page, 15);
    // Past the 600 ms a page takes to grow in.
    await page.waitForTimeout(700);
    const animated = await page.evaluate(() => window.__animated);
    assert.deepEqual(animated.filter((t) => t === 'library-file-card' || t === 'library-category'), [], animated.join(','));
  });
});

test('a sort change loads the first page again in the new order', async () => {
  await fakes.control('/__control/library/seed', { files: 120 });
  await withLibraryPage('/app/libraries/lib-ada/categories/Doors', async ({ page }) => {
    await page.locator('library-category .grid > library-file-card').first().waitFor({ timeout: 15_000 });
    assert.deepEqual(await listIds(page), await serviceIds('lib-ada', 'category=Doors&sortOrder=ASC&sortField=Name'));
    await page.locator('[data-test="sort-files"] .wrapper > button').click();
    await page.locator('orvel-dropdown .list button.item', { hasText: 'Largest first' }).click();
    const bySize = await serviceIds('lib-ada', 'category=Doors&sortOrder=DESC&sortField=Size');
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('library-category .grid > library-file-card')]
      .map((e) => e.getAttribute('data-file-id'))) === want, JSON.stringify(bySize), { timeout: 10_000 });
    const last = (await pageRequests()).at(-1);
    assert.equal(last.get('category'), 'Doors');
    assert.equal(last.get('sortOrder'), 'DESC');
    assert.equal(last.get('sortField'), 'Size');
    assert.equal(last.has('cursor'), false);
  });
});

test('a delete lowers the total at once and the service no longer has the file; a refused one keeps the card', async () => {
  await fakes.control('/__control/library/seed', { files: 60 });
  await withLibraryPage('/app/libraries/lib-ada/categories/All', async ({ page }) => {
    await waitCards(page, 50);
    assert.equal(await total(page), '60 files');
    const [first, second] = await listIds(page);

    // Refused: the dialog stays, the card and the total too, and the reason is toasted.
    await fakes.control('/__control/library/api/fail', { route: 'delete', status: 500, times: 1 });
    let confirm = await openDeleteDialog(page, second);
    await confirm.click();
    await page.locator('orvel-toaster .toast').first().waitFor({ timeout: 10_000 });
    assert.equal(await confirm.isVisible(), true);
    assert.equal(await confirm.isEnabled(), true);
    assert.equal(await total(page), '60 files');
    assert.ok((await listIds(page)).includes(second));
    await page.locator('[data-test="cancel-delete"]').click();
    await page.locator('library-file-delete-modal').waitFor({ state: 'detached' });

    // Accepted: gone from the list, the total one lower, without loading the list again.
    const before = (await pageRequests()).length;
    confirm = await openDeleteDialog(page, first);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-test="files-total"]')?.textContent === '59 files',
      null, { timeout: 10_000 });
    assert.ok(!(await listIds(page)).includes(first));
    assert.equal(await page.locator('library-file-delete-modal').count(), 0);
    assert.equal((await pageRequests()).length, before);
    const state = await fakes.control('/__control/library/state');
    assert.equal(state.libraries.find((l) => l.id === 'lib-ada').number_of_files, 59);
    const gone = await fetch(`${fakes.url}/libraries/lib-ada/files/${first}`, { headers: { Authorization: 'Bearer t' } });
    assert.equal(gone.status, 404);
  });
});

test("a new library's All page shows the start banner; without Revit installed its button says so", async () => {
  await fakes.control('/__control/library/seed', { files: 60 });
  await fakes.control('/__control/library/libraries', [{ name: 'Fresh', id: 'lib-new', files: 1 }]);
  await withLibraryPage('/app/libraries/lib-new/categories/All', async (app) => {
    const { page } = app;
    const banner = page.locator('[data-test="start-banner"]');
    await banner.waitFor({ timeout: 15_000 });
    assert.equal(await banner.getAttribute('data-state'), 'no-revit');
    assert.match(await page.locator('[data-test="revit-status"]').textContent(), /Revit not connected/);
    await page.locator('[data-test="start-revit"]').click();
    await page.locator('orvel-toaster .toast', { hasText: 'Revit Not Installed' }).waitFor({ timeout: 10_000 });
    assert.deepEqual(await app.callsOf('launch_revit'), []);
    assert.equal(await banner.getAttribute('data-state'), 'no-revit');
  });
  // A library with two or more recent uploads shows none.
  await withLibraryPage('/app/libraries/lib-ada/categories/All', async ({ page }) => {
    await page.locator('library-recent-uploads library-file-card').first().waitFor({ timeout: 15_000 });
    assert.equal(await page.locator('[data-test="start-banner"]').count(), 0);
  });
});
