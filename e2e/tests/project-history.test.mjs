// A project's sync history in the whole signed-in app against the fake second
// product: paging through three pages of syncs, the bars drawn against the
// budget in their colours, the empty history leading to connecting a model,
// syncs without figures and a page the service fails to answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSignedInAt, projectFakes } from '../lib/projects-harness.mjs';

// The first finished sync was celebrated in an earlier session: its dialog stays away.
const FIRST_SYNC_SEEN = { 'first-sync-modal-shown': 'true' };

const GRAY = '#a1a1a1';
const RED = '#f7697b';

const fakes = projectFakes();

/** Twelve syncs, newest first: one a day back from Dec 20; odd ones over a budget of 100 per m². */
function twelveSyncs() {
  return Array.from({ length: 12 }, (_, i) => ({
    id: `imp-${i}`,
    status: i === 3 ? 'ERROR' : 'DONE',
    createdAt: `2026-12-${String(20 - i).padStart(2, '0')}T10:30:00`,
    updatedAt: `2026-12-${String(20 - i).padStart(2, '0')}T10:40:00`,
    originalFilename: `Harbour-${i}.rvt`,
    viewName: '{3D}',
    carbon: 130_000,
    carbonGFA: i % 2 ? 130 : 80,
    mappedObjects: 80,
    unmappedObjects: 20,
  }));
}

/** Seeds one synced project (1,000 m², budget 100 kg per m²) with the given syncs. */
async function seedProject(id, imports, fields = {}) {
  await fakes.control('/__control/quevant/projects', {
    projects: [{
      id, name: 'Harbour Offices', gfa: 1000, budget: 100_000, hasRevitData: imports.length > 0,
      totalCarbon: 130_000, totalCarbonGFA: 130, edited: '2026-12-20T10:40:00Z', ...fields,
    }],
  });
  await fakes.control(`/__control/quevant/projects/${id}/imports`, { imports });
}

/** Opens the app signed in, then the project's history as an in-app navigation. */
async function openHistory(projectId) {
  const path = `/app/projects/${projectId}/import`;
  // No Revit file is stored for the project on this machine.
  const answers = { get_project_file_path: { value: null } };
  const app = await openSignedInAt(fakes, path, { answers, storage: FIRST_SYNC_SEEN });
  await app.page.waitForURL((u) => u.pathname.startsWith(path), { timeout: 20_000 });
  return app;
}

const rowDates = (page) =>
  page.locator('sync-history-table [data-test="sync-row"] .date').allTextContents().then((t) => t.map((s) => s.trim()));

/** Waits until the table shows the syncs of the given first date. */
async function waitForPage(page, firstDate) {
  await page.waitForFunction(
    (d) => document.querySelector('sync-history-table [data-test="sync-row"] .date')?.textContent?.trim() === d,
    firstDate, { timeout: 15_000 },
  );
}

/** The fills of the chart's bars, left to right (the budget line and axes are strokes). */
function barColours(page) {
  return page.locator('project-sync-history-bar-chart svg').evaluate((svg) => {
    const bars = [...svg.querySelectorAll('path')]
      .filter((p) => /^(#|rgb)/i.test(p.getAttribute('fill') ?? '') && p.getAttribute('fill') !== 'none')
      .map((p) => ({ x: p.getBBox().x, fill: p.getAttribute('fill').toLowerCase() }))
      .filter((b) => ['#a1a1a1', '#f7697b'].includes(b.fill));
    return bars.sort((a, b) => a.x - b.x).map((b) => b.fill);
  });
}

/** Waits until the chart's drawing is as wide as its element (within a pixel). */
const chartFillsItsWidth = (page) =>
  page.waitForFunction(() => {
    const el = document.querySelector('project-sync-history-bar-chart [data-test="sync-history-chart"]');
    const drawn = el?.querySelector('svg')?.getBoundingClientRect().width;
    return drawn !== undefined && Math.abs(el.clientWidth - drawn) <= 1;
  }, null, { timeout: 5_000 });

const disabled = (page, test) => page.locator(`[data-test="${test}"]`).isDisabled();

test('pages through three pages of syncs, their bars coloured against the budget', async () => {
  await seedProject('p-hist', twelveSyncs());
  const app = await openHistory('p-hist');
  try {
    const { page } = app;
    await waitForPage(page, 'Dec 20, 2026, 10:30');
    assert.deepEqual(await rowDates(page), [
      'Dec 20, 2026, 10:30', 'Dec 19, 2026, 10:30', 'Dec 18, 2026, 10:30', 'Dec 17, 2026, 10:30', 'Dec 16, 2026, 10:30',
    ]);
    assert.equal(await disabled(page, 'newer'), true);
    assert.equal(await disabled(page, 'older'), false);

    // The first page as the table tells it: within, over, failed, matched share.
    const rows = page.locator('sync-history-table [data-test="sync-row"]');
    assert.match(await rows.nth(0).locator('[data-test="carbon-gfa"]').innerText(), /80% of budget/);
    assert.match(await rows.nth(1).locator('[data-test="carbon-gfa"]').innerText(), /30% over budget/);
    assert.match(await rows.nth(3).locator('[data-test="date"]').innerText(), /Sync failed/);
    assert.match(await rows.nth(0).locator('[data-test="matched"]').innerText(), /80%\s+— 80 of 100 elements/);

    // Bars: grey within the budget, red over it; the budget line starts with its marker.
    await page.waitForFunction(() => document.querySelectorAll('project-sync-history-bar-chart svg path').length > 5);
    assert.deepEqual(await barColours(page), [GRAY, RED, GRAY, RED, GRAY]);
    const marker = await page.locator('project-sync-history-bar-chart svg image').getAttribute('href');
    assert.match(decodeURIComponent(marker ?? ''), /#bb0a21/);
    const axisText = await page.locator('project-sync-history-bar-chart svg').innerHTML();
    for (const day of ['Dec 20', 'Dec 16', 'CO₂e/m²']) assert.ok(axisText.includes(day), day);
    // Drawn to the page's width once it is laid out, and again when the window narrows.
    await chartFillsItsWidth(page);
    await page.setViewportSize({ width: 900, height: 900 });
    await chartFillsItsWidth(page);

    await page.locator('[data-test="older"]').click();
    await waitForPage(page, 'Dec 15, 2026, 10:30');
    assert.equal(await disabled(page, 'newer'), false);
    assert.equal(await disabled(page, 'older'), false);
    assert.deepEqual(await barColours(page), [RED, GRAY, RED, GRAY, RED]);

    await page.locator('[data-test="older"]').click();
    await waitForPage(page, 'Dec 10, 2026, 10:30');
    assert.deepEqual(await rowDates(page), ['Dec 10, 2026, 10:30', 'Dec 9, 2026, 10:30']);
    assert.equal(await disabled(page, 'older'), true);
    // Two syncs still leave five slots: two bars.
    assert.deepEqual(await barColours(page), [GRAY, RED]);

    await page.locator('[data-test="newer"]').click();
    await waitForPage(page, 'Dec 15, 2026, 10:30');

    const asked = (await fakes.control('/__control/log'))
      .filter((e) => e.path.includes('/project/p-hist/imports'))
      .map((e) => new URL(e.path, 'http://x').searchParams);
    assert.ok(asked.every((q) => q.get('pageSize') === '5'));
    assert.deepEqual(asked.slice(-3).map((q) => q.get('page')), ['2', '3', '2']);
    // Nothing the page drew threw or complained (the offline feature flags do, elsewhere).
    assert.deepEqual(app.consoleErrors.filter((e) => /Error:|ECharts|NG0\d/.test(e) && !/ConfigCat/.test(e)), []);
  } finally {
    await app.close();
  }
});

test('a project without syncs leads to connecting its model', async () => {
  await seedProject('p-empty', []);
  const app = await openHistory('p-empty');
  try {
    const { page } = app;
    const empty = page.locator('[data-test="sync-history-empty"]');
    await empty.waitFor({ timeout: 15_000 });
    assert.match(await empty.innerText(), /No syncs yet/);
    await page.waitForFunction(() => document.querySelector('[data-test="sync-history-empty"] img')?.naturalWidth > 0);
    await page.evaluate(() => {
      window.__syncModal = [];
      document.addEventListener('openSyncModal', (e) => window.__syncModal.push(e.detail));
    });
    await page.locator('[data-test="connect"]').click();
    assert.deepEqual(await page.evaluate(() => window.__syncModal), [{ source: 'connect' }]);
  } finally {
    await app.close();
  }
});

test('syncs without figures show what they have, and the chart says there is no data', async () => {
  await seedProject('p-bare', [
    { id: 'imp-a', status: 'ERROR', createdAt: '2026-12-20T10:30:00' },
    { id: 'imp-b', status: 'DONE', mappedObjects: 0, unmappedObjects: 0 },
  ], { budget: null, gfa: 0 });
  const app = await openHistory('p-bare');
  try {
    const { page } = app;
    await waitForPage(page, 'Dec 20, 2026, 10:30');
    assert.equal(await page.locator('sync-history-table [data-test="sync-row"]').count(), 2);
    await page.locator('project-sync-history-bar-chart svg text', { hasText: 'No data yet' }).waitFor({ timeout: 10_000 });
    assert.deepEqual(await barColours(page), []);
    const text = await page.locator('app-project-sync-history').innerText();
    assert.doesNotMatch(text, /NaN|Infinity|undefined/);
    assert.match(text, /-\s+— 0 of 0 elements/);
  } finally {
    await app.close();
  }
});

test('a page the service fails to answer offers a retry instead of waiting forever', async () => {
  await seedProject('p-hist', twelveSyncs());
  const app = await openHistory('p-hist');
  try {
    const { page } = app;
    await waitForPage(page, 'Dec 20, 2026, 10:30');
    await fakes.control('/__control/rules', {
      method: 'GET', path: '/service/gateway/orvel-manager/project/p-hist/imports?page=2*', status: 500,
      body: { errors: [{ errorMessage: 'down for a moment' }] }, times: 1,
    });
    await page.locator('[data-test="older"]').click();
    await page.locator('[data-test="load-failed"]').waitFor({ timeout: 15_000 });
    assert.equal(await page.locator('[data-test="placeholder-row"]').count(), 0);
    assert.equal(await disabled(page, 'older'), true);

    await page.locator('[data-test="retry"]').click();
    await waitForPage(page, 'Dec 15, 2026, 10:30');
    assert.equal(await page.locator('[data-test="load-failed"]').count(), 0);
    assert.equal(await disabled(page, 'newer'), false);
  } finally {
    await app.close();
  }
});
