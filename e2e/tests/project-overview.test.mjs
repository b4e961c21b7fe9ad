// The overview of a project in the whole signed-in app against the fake second
// product: the update banner and its per-project close, the donut in the
// palette, a project without Revit data that explains instead of navigating,
// and records with missing, negative, huge and markup-laden values.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, signedInAnswers } from '../lib/harness.mjs';
import { projectFakes } from '../lib/projects-harness.mjs';

const fakes = projectFakes();

const PALETTE = ['#EA5545', '#F46A9B', '#EF9B20', '#EDBF33', '#EDE15B', '#BDCF32', '#87BC45', '#3DC69D',
  '#B33DC6', '#1985C7', '#2FA0E5', '#22A7F0', '#53BBF3', '#83CEF7', '#B2E1FA', '#CFECFC', '#E2E2E2'];

const project = (id, fields = {}) => ({
  id, name: `Project ${id}`, edited: '2026-12-01T10:00:00Z', gfa: 1000, budget: 120000,
  totalCarbon: 150000, totalCarbonGFA: 150, hasRevitData: true, mappedObjects: 80, unmappedObjects: 20,
  dataSources: [], activeImports: [], lastImportedStatus: 'DONE', ...fields,
});
const sync = (id, fields = {}) => ({
  id, status: 'DONE', originalFilename: 'Tower.rvt', viewName: '3D Export',
  createdAt: '2026-12-14T09:00:00Z', updatedAt: '2026-12-14T09:05:00Z',
  carbon: 150000, carbonGFA: 150, mappedObjects: 80, unmappedObjects: 20, ...fields,
});
const category = (name, carbonGFA) => ({
  name, carbon: carbonGFA * 1000, carbonGFA, quantities: [{ amount: 12, unit: 'm²' }], dataSources: [],
});

async function seed(records, { imports = {}, breakdown = {} } = {}) {
  await fakes.control('/__control/quevant/projects', { projects: records });
  for (const [id, list] of Object.entries(imports)) {
    await fakes.control(`/__control/quevant/projects/${id}/imports`, { imports: list });
  }
  for (const [id, parts] of Object.entries(breakdown)) {
    await fakes.control(`/__control/quevant/projects/${id}/breakdown`, parts);
  }
}

async function openOverview(projectId, storage = {}) {
  const app = await openApp({
    route: `/app/projects/${encodeURIComponent(projectId)}/overview`,
    answers: {
      ...signedInAnswers(fakes.url),
      get_project_file_path: { value: null },
      open_external_url: { value: null },
    },
    // The first-sync tour would cover the page; these cases are about the page under it.
    storage: { 'first-sync-modal-shown': 'true', ...storage },
  });
  await app.page.locator('project-overview').waitFor({ timeout: 20_000 });
  // The signed-in area's splash covers the page for its first moments.
  await app.page.locator('app-splash').waitFor({ state: 'detached', timeout: 20_000 });
  return app;
}

/**
 * Presses the donut's slice painted `colour`: a ring's box centre is in its
 * hole, so the point is searched for inside the slice itself.
 */
async function pressSlice(page, colour) {
  const point = await page.locator('project-pie-chart svg').evaluate((svg, fill) => {
    const path = [...svg.querySelectorAll('path')].find((p) => (p.getAttribute('fill') ?? '').toUpperCase() === fill);
    if (!path) return null;
    const box = path.getBBox();
    const m = path.getScreenCTM();
    const inside = [];
    for (let y = box.y; y <= box.y + box.height; y += 2) {
      for (let x = box.x; x <= box.x + box.width; x += 2) {
        if (path.isPointInFill(new DOMPoint(x, y))) inside.push({ x: m.a * x + m.c * y + m.e, y: m.b * x + m.d * y + m.f });
      }
    }
    // The chart finds the slice under the pointer itself; any point well inside it will do.
    if (inside.length) return inside[Math.floor(inside.length / 2)];
    return null;
  }, colour);
  assert.ok(point, `a slice painted ${colour}`);
  await page.mouse.click(point.x, point.y);
}

const ownFaults = (app) => app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError|RangeError/.test(e));

/** Colours the donut's SVG paints, upper-case. */
const donutFills = (page) =>
  page.locator('project-pie-chart svg path').evaluateAll((paths) =>
    [...new Set(paths.map((p) => (p.getAttribute('fill') ?? '').toUpperCase()).filter((f) => f.startsWith('#')))]);

test('the update banner closes for one project only and comes back when told to look again', async () => {
  await seed([project('p-a'), project('p-b')], {
    imports: {
      'p-a': [sync('a2', { carbonGFA: 150 }), sync('a1', { carbonGFA: 100, carbon: 100000 })],
      'p-b': [sync('b2'), sync('b1')],
    },
  });
  let app = await openOverview('p-a');
  try {
    const banner = app.page.locator('project-sync-banner');
    await banner.waitFor({ timeout: 15_000 });
    const figures = await banner.locator('[data-testid="banner-figure"]').allTextContents();
    assert.match(figures[0], /100 kg -> 150 kg/);
    assert.match(figures[0], /50%/);
    assert.equal(await banner.locator('[data-testid="banner-badge"]').first().getAttribute('class'), 'orvel-badge red');
    await banner.locator('button.close').click();
    await banner.waitFor({ state: 'detached' });
    assert.deepEqual(JSON.parse(await app.page.evaluate(() => localStorage.getItem('hidden-project-sync-banners'))), ['p-a']);
    await app.page.reload();
    await app.page.locator('project-emission-kpis').waitFor({ timeout: 20_000 });
    await app.page.waitForTimeout(1000);
    assert.equal(await banner.count(), 0);
    // When an import starts the id leaves the list; the page looks again on "showUpdateBanner".
    await app.page.evaluate(() => {
      localStorage.setItem('hidden-project-sync-banners', '[]');
      document.dispatchEvent(new CustomEvent('showUpdateBanner'));
    });
    await banner.waitFor({ timeout: 5000 });
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
  app = await openOverview('p-b', { 'hidden-project-sync-banners': '["p-a"]' });
  try {
    await app.page.locator('project-sync-banner').waitFor({ timeout: 15_000 });
  } finally {
    await app.close();
  }
});

test('a synced project draws its donut in the palette and a slice opens its category', async () => {
  const names = Array.from({ length: 20 }, (_, i) => `Category ${String(i + 1).padStart(2, '0')}`);
  await seed([project('p-tower')], {
    imports: { 'p-tower': [sync('t1')] },
    breakdown: { 'p-tower': { categories: names.map((n, i) => category(n, 40 - i)) } },
  });
  const app = await openOverview('p-tower');
  try {
    const page = app.page;
    await page.locator('project-pie-chart svg path').first().waitFor({ timeout: 20_000 });
    await page.waitForTimeout(1500); // the drawing animation
    const fills = await donutFills(page);
    for (const colour of PALETTE) assert.ok(fills.includes(colour), `${colour} in ${fills}`);
    assert.ok(fills.every((f) => PALETTE.includes(f) || f === '#FFFFFF'), `only palette colours: ${fills}`);
    assert.equal(await page.locator('[data-testid="co2-per-m2"]').innerText(), '150 kg');
    assert.match(await page.locator('[data-testid="budget-text"]').innerText(), /30/);
    // The largest slice is the first category; pressing it opens that category's page.
    await pressSlice(page, '#EA5545');
    await page.waitForURL(/\/overview\/Category(%2520|%20)01$/, { timeout: 10_000 });
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('a project without Revit data explains where its figures come from instead of navigating', async () => {
  await seed([project('p-groups', { hasRevitData: false })], {
    imports: { 'p-groups': [sync('g1')] },
    breakdown: { 'p-groups': { groups: [{ name: 'Concrete', carbon: 90000, carbonGFA: 90, amount: 12, unit: 'm³', dataSources: [] },
      { name: 'Steel', carbon: 60000, carbonGFA: 60, amount: 3, unit: 't', dataSources: [] }] } },
  });
  const app = await openOverview('p-groups');
  try {
    const page = app.page;
    await page.locator('project-pie-chart svg path').first().waitFor({ timeout: 20_000 });
    await page.waitForTimeout(1500);
    const url = page.url();
    await pressSlice(page, '#EA5545');
    await page.locator('quevant-dialog dialog[open]').waitFor({ timeout: 5000 });
    assert.equal(page.url(), url);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('missing, negative and huge figures and names with markup: the page shows what it can', async () => {
  await seed([project('p-bad', {
    name: '<img src=x onerror="window.__hacked=1">',
    budget: null, gfa: null, totalCarbon: -5000, totalCarbonGFA: 1e21, mappedObjects: null, unmappedObjects: null,
  })], {
    imports: { 'p-bad': [sync('x2', { carbon: null, carbonGFA: -3, mappedObjects: 0, unmappedObjects: 0 }),
      sync('x1', { carbon: 1e22, carbonGFA: null, mappedObjects: null, unmappedObjects: null })] },
    breakdown: { 'p-bad': { categories: [category('<b onmouseover="window.__hacked=1">Walls</b>', 10), category('Doors', -2)] } },
  });
  const app = await openOverview('p-bad');
  try {
    const page = app.page;
    await page.locator('project-sync-banner').waitFor({ timeout: 20_000 });
    await page.locator('project-pie-chart svg path').first().waitFor({ timeout: 20_000 });
    await page.waitForTimeout(1500);
    // Hover every slice so its tooltip (HTML) is written.
    for (const path of await page.locator('project-pie-chart svg path').all()) await path.hover({ force: true }).catch(() => {});
    const text = await page.locator('project-overview').innerText();
    assert.doesNotMatch(text, /NaN|Infinity|undefined/);
    assert.equal(await page.locator('[data-testid="matched-share"]').innerText(), '-');
    assert.equal(await page.evaluate(() => window.__hacked), undefined);
    assert.equal(await page.locator('project-overview img[src="x"], project-overview b[onmouseover]').count(), 0);
    assert.equal(await page.locator('app-skeleton').count(), 0, 'nothing stays loading');
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});
