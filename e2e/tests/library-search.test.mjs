import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', {});
});

async function openLibrary(category, viewport = null) {
  const app = await openApp({
    route: `/app/libraries/lib-ada/categories/${category}`,
    answers: signedInAnswers(fakes.url),
  });
  // The library tour would cover the page; this test is about the search.
  if (viewport) await app.page.setViewportSize(viewport);
  await app.page.evaluate(() => localStorage.setItem('hide-space-tour', 'true'));
  await app.page.reload();
  const field = app.page.locator('[data-test="library-search-input"]');
  await field.waitFor({ timeout: 20_000 });
  return { app, page: app.page, field };
}

/** The library's own answer to a search, asked directly. */
async function searchTotal(query, category) {
  const params = new URLSearchParams({ pageSize: '50', query, ...(category ? { category } : {}) });
  const r = await fetch(`${fakes.url}/libraries/lib-ada/files/search?${params}`, { headers: { authorization: 'Bearer t' } });
  return (await r.json()).totalItems;
}

const suggestionRequests = async () =>
  (await fakes.control('/__control/log')).filter((e) => e.path.includes('/files/suggestions'));
const suggestionNames = (page) =>
  page.locator('[data-test="suggestion"] app-middle-truncate').allTextContents()
    .then((t) => t.map((s) => s.replace(/\s+/g, ' ').trim()));
const ownFaults = (app) => app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e));

test('a held suggestion answer for an old term never shows; opening a suggestion reports it', async () => {
  const { app, page, field } = await openLibrary('All');
  try {
    await fakes.control('/__control/library/api/gate', { route: 'suggestions', query: { query: 'oak' } });
    await field.click();
    await field.fill('oak');
    for (let i = 0; i < 50; i++) {
      const { waiting } = await fakes.control('/__control/library/api/gate');
      if (waiting.length === 1) break;
      await page.waitForTimeout(100);
    }
    assert.deepEqual((await fakes.control('/__control/library/api/gate')).waiting.map((w) => w.query.query), ['oak']);

    await field.fill('birch');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="suggestion"]').length > 0, null, { timeout: 10_000 });
    await fakes.control('/__control/library/api/release', { route: 'suggestions', query: { query: 'oak' } });
    await page.waitForTimeout(600);

    const names = await suggestionNames(page);
    assert.ok(names.length > 0 && names.every((n) => /birch/i.test(n)), names.join(', '));

    // Opening a suggestion shows its details and reports the click.
    const fileId = await page.locator('[data-test="suggestion"]').nth(1).getAttribute('data-file-id');
    await page.locator('[data-test="suggestion"]').nth(1).click();
    await page.locator('library-file-details').waitFor({ state: 'attached', timeout: 5_000 });
    assert.equal(await page.locator('app-suggestions').count(), 0);
    let clicks = [];
    for (let i = 0; i < 30 && clicks.length === 0; i++, await page.waitForTimeout(100)) {
      clicks = (await fakes.control('/__control/telemetry-api'))
        .filter((r) => r.type === 'Library_File_Search_Suggestions_Clicked').map((r) => JSON.parse(r.payload));
    }
    assert.deepEqual(clicks.map(({ library_id, search_term, category, file_id, suggestions_count }) =>
      ({ library_id, search_term, category, file_id, suggestions_count })),
    [{ library_id: 'lib-ada', search_term: 'birch', category: null, file_id: fileId, suggestions_count: names.length }]);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('Enter on a category page opens the results of a category search with its count, and reports it', async () => {
  const { app, page, field } = await openLibrary('Doors');
  try {
    await field.click();
    await field.fill('oak');
    await field.press('Enter');
    await page.waitForURL((u) => u.pathname === '/app/libraries/lib-ada/search', { timeout: 10_000 });

    const params = Object.fromEntries(new URL(page.url()).searchParams);
    assert.match(params.searchId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual({ ...params, searchId: undefined },
      { query: 'oak', category: 'Doors', isCategorySearch: 'true', searchId: undefined });
    const total = await searchTotal('oak', 'Doors');
    assert.ok(total > 0 && total < (await searchTotal('oak')));
    await page.waitForFunction((want) => document.querySelector('[data-test="search-total"]')?.textContent.trim() === want,
      `${total} files`, { timeout: 10_000 });
    assert.match(await page.locator('[data-test="search-heading"]').textContent(), /"oak"/);

    // The whole library: the same term, a new search.
    await page.locator('library-search-result [data-test="search-in-all"]').click();
    await page.waitForURL((u) => u.searchParams.get('isCategorySearch') === 'false');
    const all = await searchTotal('oak');
    await page.waitForFunction((want) => document.querySelector('[data-test="search-total"]')?.textContent.trim() === want,
      `${all} files`, { timeout: 10_000 });

    const reports = (await fakes.control('/__control/telemetry-api'))
      .filter((r) => r.type === 'Library_File_Search').map((r) => JSON.parse(r.payload));
    assert.equal(reports.length, 2);
    assert.deepEqual(reports.map((r) => [r.search_id === params.searchId, r.search_term, r.category, r.results_count, r.results_page]), [
      [true, 'oak', 'Doors', total, Math.ceil(Math.min(total, 50) / 50)],
      [false, 'oak', null, all, Math.ceil(Math.min(all, 50) / 50)],
    ]);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('a search without results offers Discover, which opens with the term', async () => {
  const { app, page, field } = await openLibrary('All');
  try {
    await field.click();
    await field.fill('zebra crossing');
    await field.press('Enter');
    await page.locator('[data-test="search-empty"]').waitFor({ timeout: 10_000 });
    assert.equal((await page.locator('[data-test="search-total"]').textContent()).trim(), '0 files');
    await page.locator('[data-test="search-in-discover"]').click();
    await page.waitForURL((u) => u.pathname === '/app/discover/products', { timeout: 10_000 });
    assert.equal(new URL(page.url()).searchParams.get('searchTerm'), 'zebra crossing');
  } finally {
    await app.close();
  }
});

test('a term with "/" is refused: the field is marked, nothing is asked and Enter stays put', async () => {
  const { app, page, field } = await openLibrary('All');
  try {
    await field.click();
    await field.pressSequentially('oak/', { delay: 40 });
    await page.waitForTimeout(800);
    assert.equal(await field.getAttribute('aria-invalid'), 'true');
    // Marked in the error colour, also while the field has the focus.
    assert.equal(await page.locator('library-search form').evaluate((f) => getComputedStyle(f).borderColor), 'rgb(187, 10, 33)');
    await page.locator('app-tooltip', { hasText: 'These characters are not allowed' }).waitFor({ timeout: 2_000 });
    await field.press('Enter');
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, '/app/libraries/lib-ada/categories/All');
    // "o" and "oa" were typed on the way: one character asks nothing, "oa" was replaced within the pause.
    assert.deepEqual((await suggestionRequests()).map((e) => e.path), []);
    assert.equal(await page.locator('app-suggestions').count(), 0);
  } finally {
    await app.close();
  }
});

test('in a window taller than two pages the results still load to the end', async () => {
  const files = Array.from({ length: 130 }, (_, i) => ({ name: `Tall Shelf ${String(i).padStart(3, '0')}.rfa`, category: 'Furniture' }));
  await fakes.control('/__control/library/files', { library_id: 'lib-ada', files });
  const { app, page, field } = await openLibrary('All', { width: 1280, height: 9000 });
  try {
    await field.click();
    await field.fill('tall shelf');
    await field.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-test="search-total"]')?.textContent.trim() === '130 files',
      null, { timeout: 10_000 });
    await page.waitForFunction(() => document.querySelectorAll('library-search-result library-file-card').length === 130,
      null, { timeout: 10_000 });
    const pages = (await fakes.control('/__control/log')).filter((e) => e.path.includes('/files/search'));
    assert.equal(pages.length, 3);
  } finally {
    await app.close();
  }
});
