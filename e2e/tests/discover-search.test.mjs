import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const signedIn = () => signedInAnswers(fakes.url);

const CARDS = 'discover-products app-product-card[data-product-id]';
const cardCount = (page) => page.locator(CARDS).count();
const waitCards = (page, n) =>
  page.waitForFunction((want) => document.querySelectorAll('discover-products app-product-card[data-product-id]').length === want
    && !document.querySelector('discover-products app-product-card.shimmer'), n, { timeout: 15_000 });
const cardNames = (page) => page.locator(`${CARDS} .product`).allTextContents().then((t) => t.map((s) => s.trim()));

async function searchFor(page, term) {
  const field = page.locator('[data-test="discover-search-input"]');
  await field.fill(term);
  await field.press('Enter');
}

async function heldSearches() {
  const { waiting } = await fakes.control('/__control/marketplace/gate');
  return waiting.filter((w) => w.route === 'products');
}

test('search from the start page, page through the results, latest search wins, back and forward replay', async () => {
  const app = await openApp({ answers: signedIn() });
  try {
    const { page } = app;
    await page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
    await page.locator('app-category-card').first().waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('app-category-card').count(), 23);
    assert.equal((await page.locator('app-category-card').first().textContent()).trim(), 'Building Materials');

    // 66 products carry the brand: a first page of 48, the rest when the end of the grid nears.
    await searchFor(page, 'nordwood');
    await page.waitForURL((u) => u.pathname === '/app/discover/products' && u.searchParams.get('searchTerm') === 'nordwood');
    await waitCards(page, 48);
    assert.match(await page.locator('discover-products app-two-line-tag').textContent(), /66 products/);
    await page.locator('#products-scroll-element').evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await waitCards(page, 66);

    // Search A is held at the marketplace while B is asked for: B shows, and A's late answer changes nothing.
    await fakes.control('/__control/marketplace/gate', { route: 'products', query: { fullText: 'table', pageSize: '48' } });
    await searchFor(page, 'table');
    for (let i = 0; i < 50 && (await heldSearches()).length === 0; i++) await page.waitForTimeout(100);
    assert.equal((await heldSearches()).length, 1);
    await searchFor(page, 'chair');
    await page.waitForFunction(() => document.querySelector('[data-test="results-heading"]')?.textContent.includes('chair'));
    await waitCards(page, 32);
    await fakes.control('/__control/marketplace/release', { route: 'products', query: { fullText: 'table', pageSize: '48' } });
    await page.waitForTimeout(500);
    const names = await cardNames(page);
    assert.equal(names.length, 32);
    assert.ok(names.every((n) => /chair/i.test(n)), names.join(', '));

    // Back replays the table search from the address, forward the chair search.
    await page.goBack();
    await page.waitForURL((u) => u.searchParams.get('searchTerm') === 'table');
    await page.waitForFunction(() => document.querySelector('[data-test="results-heading"]')?.textContent.includes('table'));
    await page.waitForFunction(() => [...document.querySelectorAll('discover-products app-product-card .product')]
      .some((e) => /table/i.test(e.textContent)), null, { timeout: 15_000 });
    assert.equal(await page.locator('[data-test="discover-search-input"]').inputValue(), 'table');
    assert.ok((await cardNames(page)).every((n) => /table/i.test(n)));

    await page.goForward();
    await page.waitForURL((u) => u.searchParams.get('searchTerm') === 'chair');
    await waitCards(page, 32);
    assert.ok((await cardNames(page)).every((n) => /chair/i.test(n)));
    assert.equal(await page.locator('[data-test="discover-search-input"]').inputValue(), 'chair');
    // No fault of the page's own (the feature-flag service is out of reach here and says so).
    assert.deepEqual(app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e)), []);
  } finally {
    await app.close();
  }
});
