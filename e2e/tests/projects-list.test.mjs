// The projects list against the fake second product: order and groups, the
// project of the model open in Revit, search, creating a project, and the
// cards' watch of running imports (time moved on with the page's clock).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, signedInAnswers } from '../lib/harness.mjs';
import { BASE, ownFaults, projectFakes, requestsTo, waitFor } from '../lib/projects-harness.mjs';

const fakes = projectFakes();

const HOUR = 3_600_000;
const iso = (msAgo) => new Date(Date.now() - msAgo).toISOString();
const seed = (projects) => fakes.control('/__control/quevant/projects', { projects });
const requests = (method, path) => requestsTo(fakes, method, path);

/** A connected Revit with `document` open (null: none). */
const revitWith = (document) => ({
  get_revit_instances: { value: [{ instance_id: 'rvt-1', revit_version: '2024', active_document: document, views: [] }] },
});

/**
 * Opens the list and waits until it has loaded. With `clock`, the page's
 * timers run on a clock the test moves on (installed, then the page reloaded).
 */
async function openList({ answers = {}, clock = false } = {}) {
  const app = await openApp({ route: '/app/projects', answers: { ...signedInAnswers(fakes.url), ...answers } });
  const { page } = app;
  await page.waitForURL((u) => u.pathname === '/app/projects', { timeout: 15_000 });
  if (clock) {
    await page.clock.install();
    await page.reload();
  }
  await page.locator('[data-test="projects-search"] input:not([disabled])').waitFor({ timeout: 20_000 });
  return app;
}

const card = (page, id) => page.locator(`projects-card[data-project-id="${id}"]`);
const names = (locator) => locator.locator('[data-test="project-card-name"]').allTextContents()
  .then((t) => t.map((s) => s.trim()));
/** The telemetry events of one name the service received so far, waiting a little for `count`. */
async function events(type, count = 1) {
  let found = [];
  for (let i = 0; i < 50 && found.length < count; i++, await new Promise((r) => setTimeout(r, 100))) {
    found = (await fakes.control('/__control/telemetry-api')).filter((r) => r.type === type).map((r) => JSON.parse(r.payload));
  }
  return found;
}

test('private projects first, then one group per team in order, each newest first; the sort turns them all', async () => {
  await seed([
    { id: 'b1', name: 'B one', team: 'B', edited: iso(1 * HOUR) },
    { id: 'a1', name: 'A one', team: 'A', edited: iso(5 * HOUR) },
    { id: 'b2', name: 'B two', team: 'B', edited: iso(3 * HOUR) },
    { id: 'own', name: 'Mine', team: null, edited: iso(10 * HOUR) },
    { id: 'a2', name: 'A two', team: 'A', edited: iso(2 * HOUR) },
    { id: 'b3', name: 'B three', team: 'B', edited: iso(30 * HOUR) },
  ]);
  // The list answers late: three placeholders and a disabled search meanwhile.
  await fakes.control('/__control/rules', { method: 'GET', path: `${BASE}/project`, delay_ms: 2_500, times: 1 });
  const app = await openApp({ route: '/app/projects', answers: signedInAnswers(fakes.url) });
  try {
    const { page } = app;
    await page.locator('[data-test="card-placeholder"]').first().waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('[data-test="card-placeholder"]').count(), 3);
    assert.equal(await page.locator('[data-test="projects-search"] input').isDisabled(), true);
    await page.locator('projects-card').first().waitFor({ timeout: 10_000 });
    assert.equal(await page.locator('[data-test="card-placeholder"]').count(), 0);
    assert.equal(await page.locator('[data-test="projects-search"] input').isDisabled(), false);

    const groups = page.locator('[data-test="project-group"]');
    const layout = async () => {
      const out = [];
      for (let i = 0; i < await groups.count(); i++) {
        const g = groups.nth(i);
        out.push([await g.getAttribute('data-team'), await names(g)]);
      }
      return out;
    };
    assert.deepEqual(await layout(), [
      ['', ['Mine']],
      ['A', ['A two', 'A one']],
      ['B', ['B one', 'B two', 'B three']],
    ]);
    assert.deepEqual((await page.locator('[data-test="team-name"]').allTextContents()).map((t) => t.trim()), ['A', 'B']);

    await page.locator('[data-test="sort-edited"]').click();
    assert.deepEqual(await layout(), [
      ['', ['Mine']],
      ['A', ['A one', 'A two']],
      ['B', ['B three', 'B two', 'B one']],
    ]);
    // The edited lines: under a day how long ago, past a day the date.
    assert.equal((await card(page, 'b1').locator('[data-test="project-card-edited"]').textContent()).trim(), 'Edited: 1 hour ago');
    assert.match((await card(page, 'b3').locator('[data-test="project-card-edited"]').textContent()).trim(), /^Edited: [A-Z][a-z]{2} \d{1,2}, \d{4}$/);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('a long list is drawn a part at a time until every card is there', async () => {
  await seed(Array.from({ length: 130 }, (_, i) => ({
    id: `p${i}`, name: `Project ${i}`, team: `Team ${i % 3}`, edited: iso(i * HOUR),
  })));
  const app = await openList();
  try {
    const { page } = app;
    await page.waitForFunction(() => document.querySelectorAll('projects-card').length === 130, null, { timeout: 10_000 });
    assert.deepEqual(await names(page.locator('[data-test="project-group"][data-team="Team 2"]')),
      Array.from({ length: 130 }, (_, i) => i).filter((i) => i % 3 === 2).map((i) => `Project ${i}`));
    await page.locator('[data-test="projects-search"] input').fill('project 1');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="search-results"] projects-card').length === 41, null, { timeout: 10_000 });
  } finally {
    await app.close();
  }
});

test('the project of the model open in Revit is on top as current and not again below; without one, the connect banner', async () => {
  await seed([
    { id: 'tower', name: 'Tower', team: 'A', edited: iso(HOUR), lastImportedFileName: 'Tower.rvt', lastImportedViewName: '{3D}', lastImportedStatus: 'DONE' },
    { id: 'harbour', name: 'Harbour', edited: iso(2 * HOUR) },
  ]);
  let app = await openList({ answers: revitWith('Tower.rvt') });
  try {
    const { page } = app;
    const active = page.locator('[data-test="active-projects"]');
    assert.deepEqual(await names(active), ['Tower']);
    assert.equal(await active.locator('[data-test="project-card-active"]').count(), 1);
    assert.deepEqual(await names(page.locator('[data-test="project-group"]')), ['Harbour']);
    assert.equal(await page.locator('[data-test="connect-banner"]').count(), 0);
    // Its badge names the synced model and view.
    assert.equal((await card(page, 'tower').locator('revit-badge [data-test="revit-badge-view"]').textContent()).trim(), '{3D}');
  } finally {
    await app.close();
  }

  app = await openList({ answers: revitWith('New <b>model</b>.rvt') });
  try {
    const { page } = app;
    const banner = page.locator('[data-test="connect-banner"]');
    await banner.waitFor();
    assert.equal(await page.locator('[data-test="active-projects"]').count(), 0);
    assert.equal((await banner.locator('[data-test="banner-title"]').textContent()).trim(), 'Is this your model?');
    assert.equal(await banner.locator('[data-test="banner-description"] i.iconoir-check').count(), 2);
    // The document's name is text in the button, markup and all.
    assert.equal((await banner.locator('[data-test="banner-primary"]').textContent()).trim(), 'Connect New <b>model</b>.rvt');
    assert.equal(await banner.locator('b').count(), 0);
    assert.equal(await banner.locator('[data-test="banner-close"]').count(), 0);
    await banner.locator('[data-test="banner-primary"]').click();
    await page.locator('create-project [data-test="create-name"]').waitFor();
    assert.deepEqual((await events('Project_Create_Clicked')).map((e) => e.source), ['banner']);
  } finally {
    await app.close();
  }

  // An IFC document or none: no banner.
  app = await openList({ answers: revitWith('Tower.ifc') });
  try {
    await app.page.locator('projects-card').first().waitFor();
    assert.equal(await app.page.locator('[data-test="connect-banner"]').count(), 0);
  } finally {
    await app.close();
  }
});

test('search finds across all projects, marks the current one, and its empty result clears the field', async () => {
  await seed([
    { id: 'tower', name: 'Tower North', team: 'A', edited: iso(HOUR), lastImportedFileName: 'Tower.rvt' },
    { id: 'tower2', name: 'TOWER south', edited: iso(3 * HOUR) },
    { id: 'harbour', name: 'Harbour', team: 'B', edited: iso(2 * HOUR) },
  ]);
  const app = await openList({ answers: revitWith('Tower.rvt') });
  try {
    const { page } = app;
    const field = page.locator('[data-test="projects-search"] input');
    await field.fill('tower');
    const results = page.locator('[data-test="search-results"]');
    await results.waitFor();
    assert.deepEqual(await names(results), ['Tower North', 'TOWER south']);
    assert.equal(await card(page, 'tower').locator('[data-test="project-card-active"]').count(), 1);
    assert.equal(await page.locator('[data-test="project-group"]').count(), 0);
    await page.locator('[data-test="sort-edited"]').click();
    assert.deepEqual(await names(results), ['TOWER south', 'Tower North']);

    await field.fill('towers');
    const empty = page.locator('empty-search-result');
    await empty.waitFor();
    assert.match(await empty.textContent(), /"towers"/);
    await empty.locator('button').click();
    assert.equal(await field.inputValue(), '');
    await page.locator('[data-test="project-group"]').first().waitFor();
    assert.deepEqual(await names(page.locator('[data-test="active-projects"]')), ['Tower North']);

    // A card leads to its project's overview.
    await card(page, 'harbour').locator('[data-test="project-card-name"]').click();
    await page.waitForURL((u) => u.pathname === '/app/projects/harbour/overview');
  } finally {
    await app.close();
  }
});

test('an empty list shows the empty state; the explanation panel has four tabs and leads to the create dialog', async () => {
  const app = await openList();
  try {
    const { page } = app;
    const empty = page.locator('[data-test="projects-empty"]');
    await empty.waitFor();
    assert.equal(await page.locator('[data-test="sort-edited"]').count(), 0);
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-test="projects-empty"] img');
      return img?.complete && img.naturalWidth > 0;
    });
    await empty.locator('[data-test="learn-more"]').click();
    const flyout = page.locator('project-learn-more-flyout');
    for (const [tab, boxes] of [['element-matching', 5], ['carbon-data', 2], ['results', 3], ['the-process', 4]]) {
      await flyout.locator(`[data-test="learn-more-tab-${tab}"]`).click();
      await flyout.locator(`section[data-tab="${tab}"]`).waitFor();
      assert.equal(await flyout.locator('[data-test="learn-more-box"]').count(), boxes, tab);
      await page.waitForFunction(() => {
        const img = document.querySelector('project-learn-more-flyout section img');
        return img?.complete && img.naturalWidth > 0;
      });
    }
    await flyout.locator('footer button').last().click();
    await page.locator('create-project [data-test="create-name"]').waitFor();
    await flyout.locator('aside').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('create-project').waitFor({ state: 'detached' });
    await empty.locator('[data-test="create-first-project"]').click();
    assert.deepEqual((await events('Project_Create_Clicked', 2)).map((e) => e.source), ['empty', 'empty']);
  } finally {
    await app.close();
  }
});

test('creating a project: size 0 and 0.5 refused, 101 characters cannot be typed, a refusal can be corrected, then its page opens asking to connect', async () => {
  await seed([{ id: 'old', name: 'Old', edited: iso(HOUR) }]);
  const app = await openList();
  try {
    const { page } = app;
    await page.locator('[data-test="create-project"]').click();
    const name = page.locator('[data-test="create-name"]');
    const size = page.locator('[data-test="create-size"]');
    const submit = page.locator('[data-test="create-submit"]');
    await name.waitFor();
    assert.equal(await submit.isDisabled(), true);

    await name.pressSequentially('x'.repeat(101));
    assert.equal((await name.inputValue()).length, 100);
    await name.fill('Riverside');
    for (const refused of ['0', '0.5']) {
      await size.fill(refused);
      await page.locator('[data-test="create-size-error"]').waitFor();
      assert.equal(await submit.isDisabled(), true, refused);
    }
    await size.fill('1200');
    await page.locator('[data-test="create-size-error"]').waitFor({ state: 'detached' });

    // The service refuses once: the toast, and the button works again.
    await fakes.control('/__control/rules', {
      method: 'POST', path: `${BASE}/project`, status: 400, times: 1,
      body: { errors: [{ errorMessage: 'A project with that name exists' }] },
    });
    await submit.click();
    await page.locator('orvel-toaster .toast').filter({ hasText: 'A project with that name exists' }).first().waitFor({ timeout: 10_000 });
    await page.waitForFunction(() => !document.querySelector('[data-test="create-submit"]').disabled);

    await page.evaluate(() => document.addEventListener('openSyncModal', (e) => (window.__syncAsked = e.detail?.source)));
    const sent = Date.now();
    await submit.click();
    await page.waitForURL(/\/app\/projects\/[^/]+\/overview$/, { timeout: 15_000 });
    // The page opens after a pause that gives the service time.
    assert.ok(Date.now() - sent >= 3_900, `opened after ${Date.now() - sent} ms`);
    const posts = await requests('POST', '/project');
    assert.equal(posts.length, 2);
    assert.deepEqual(JSON.parse(posts[1].body), { name: 'Riverside', gfa: 1200 });
    // The new page is told to open its sync dialog.
    const created = (await fakes.control('/__control/quevant/projects')).find((p) => p.name === 'Riverside');
    assert.equal(new URL(page.url()).pathname, `/app/projects/${created.id}/overview`);
    assert.equal(await page.evaluate(() => history.state?.openSyncModal), 'connect');
    await page.waitForFunction(() => window.__syncAsked === 'connect');
    assert.equal(await page.locator('create-project').count(), 0);
    assert.deepEqual((await events('Project_Create_Clicked')).map((e) => e.source), ['cta']);
    const createdEvents = await events('Project_Create');
    assert.deepEqual(createdEvents.map(({ project_id, project_name, project_size }) => ({ project_id, project_name, project_size })),
      [{ project_id: created.id, project_name: 'Riverside', project_size: 1200 }]);
  } finally {
    await app.close();
  }
});

/** A project with an import running, its imports seeded so the fake can move it. */
async function seedRunning(id, extra = {}) {
  const running = { id: `imp-${id}`, status: 'QUEUED', originalFilename: 'Tower.rvt', viewName: '{3D}' };
  await seed([{ id, name: `Project ${id}`, edited: iso(HOUR), activeImports: [running], imageUrl: null, ...extra }]);
  await fakes.control(`/__control/quevant/projects/${id}/imports`, { imports: [running] });
  return running.id;
}

const statusRequests = (importId) => requests('GET', `/import/${importId}/status`);

test('a card whose import turns DONE reloads the list once and stops asking', async () => {
  const importId = await seedRunning('p1', { lastImportedFileName: 'Tower.rvt' });
  const app = await openList({ clock: true });
  try {
    const { page } = app;
    const c = card(page, 'p1');
    await c.locator('[data-picture="syncing"]').waitFor();
    assert.equal((await c.locator('[data-test="project-card-edited"]').textContent()).trim(), 'Syncing...');
    const listsBefore = (await requests('GET', '/project')).length;

    await page.clock.runFor(14_000);
    assert.equal((await statusRequests(importId)).length, 0, 'not before 15 s');
    await page.clock.runFor(1_500);
    await waitFor(async () => (await statusRequests(importId)).length === 1);
    assert.equal((await requests('GET', '/project')).length, listsBefore);

    await fakes.control(`/__control/quevant/imports/${importId}/status`, { status: 'DONE' });
    await page.clock.runFor(15_000);
    await c.locator('[data-picture="house"]').waitFor({ timeout: 10_000 });
    await page.clock.runFor(60_000);
    await page.waitForTimeout(500);
    assert.equal((await statusRequests(importId)).length, 2);
    assert.equal((await requests('GET', '/project')).length, listsBefore + 1);
    assert.match((await c.locator('[data-test="project-card-edited"]').textContent()).trim(), /^Edited: /);
  } finally {
    await app.close();
  }
});

test('an import that fails marks the card red with the failure text and stops asking', async () => {
  const importId = await seedRunning('p1');
  const app = await openList({ clock: true });
  try {
    const { page } = app;
    const c = card(page, 'p1');
    await c.locator('[data-picture="syncing"]').waitFor();
    await fakes.control(`/__control/quevant/imports/${importId}/status`, { status: 'ERROR' });
    await page.clock.runFor(15_500);
    await c.locator('[data-picture="failed"]').waitFor({ timeout: 10_000 });
    assert.equal((await c.locator('[data-test="project-card-error"]').textContent()).trim(), 'The last sync failed');
    assert.equal(await c.locator('.foot').count(), 0);
    assert.equal(await c.evaluate((el) => getComputedStyle(el).borderTopColor), 'rgb(187, 10, 33)');
  } finally {
    await app.close();
  }
});

for (const [what, rule] of [
  ['answers 500', { status: 500, body: { errors: [{ errorMessage: 'down' }] } }],
  ['never answers', { hold: true }],
]) {
  test(`a status service that ${what} is asked three times, then the card says the status could not be read`, async () => {
    const importId = await seedRunning('p1');
    await fakes.control('/__control/rules', { method: 'GET', path: `${BASE}/import/*`, ...rule });
    const app = await openList({ clock: true });
    try {
      const { page } = app;
      const c = card(page, 'p1');
      await c.locator('[data-picture="syncing"]').waitFor();
      // Every request, its retries after 2 s and 4 s, and (when stalled) its 20 s limit.
      for (let i = 0; i < 12; i++) await page.clock.runFor(10_000);
      await c.locator('[data-test="project-card-unreadable"]').waitFor({ timeout: 10_000 });
      assert.equal((await c.locator('[data-test="project-card-unreadable"]').textContent()).trim(), 'The sync status could not be read');
      assert.equal(await c.locator('[data-picture="syncing"]').count(), 0);
      assert.equal((await statusRequests(importId)).length, 3);
      await page.clock.runFor(120_000);
      await page.waitForTimeout(300);
      assert.equal((await statusRequests(importId)).length, 3);
      // No reload for a watch that could not read anything; the page stays usable.
      await page.locator('[data-test="projects-search"] input').fill('project');
      await page.locator('[data-test="search-results"]').waitFor();
    } finally {
      await app.close();
    }
  });
}

test('bad records: no date, place, imports or team, markup in names, an unknown import status', async () => {
  const importId = await seedRunning('odd', { name: 'Odd <img src=x onerror="window.__hit=1">' });
  await seed([
    { id: 'bare', name: '<b>Bare</b> & "quoted"' },
    { id: 'where', name: 'Where', edited: iso(HOUR), location: { streetAddress: 'Kaigata 1', city: 'Bergen', country: 'Norway' }, team: '<i>T</i>' },
    { id: 'ifc', name: 'Ifc', edited: 'not a date', lastImportedFileName: 'Model.IFC', activeImports: null, location: {} },
    { id: 'failed', name: 'Failed', edited: iso(HOUR), lastImportedStatus: 'ERROR', lastImportedFileName: 'F.rvt', imageUrl: `${fakes.url}/nothing.png` },
  ]);
  const app = await openList({ clock: true });
  try {
    const { page } = app;
    await card(page, 'bare').waitFor();
    assert.equal((await card(page, 'bare').locator('[data-test="project-card-name"]').textContent()).trim(), '<b>Bare</b> & "quoted"');
    assert.equal((await card(page, 'odd').locator('[data-test="project-card-name"]').textContent()).trim(), 'Odd <img src=x onerror="window.__hit=1">');
    assert.equal(await page.locator('projects-card b, projects-card img[src="x"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assert.equal(await card(page, 'bare').locator('[data-test="project-card-edited"]').count(), 0);
    assert.equal(await card(page, 'bare').locator('[data-picture="none"]').count(), 1);
    assert.equal(await card(page, 'bare').locator('[data-test="project-card-location"]').count(), 0);
    assert.equal((await card(page, 'where').locator('[data-test="project-card-location"]').textContent()).trim(), 'Kaigata 1, Bergen, Norway');
    assert.equal((await card(page, 'ifc').locator('[data-test="project-card-ifc"]').textContent()).trim(), 'IFC model connected');
    assert.equal(await card(page, 'ifc').locator('revit-badge').count(), 0);
    assert.deepEqual((await page.locator('[data-test="team-name"]').allTextContents()).map((t) => t.trim()), ['<i>T</i>']);
    // A record whose last import failed: the warning picture wins over its own picture, no edited line.
    assert.equal(await card(page, 'failed').locator('[data-picture="failed"]').count(), 1);
    assert.equal(await card(page, 'failed').locator('[data-test="project-card-edited"]').count(), 0);
    assert.equal(await card(page, 'failed').locator('revit-badge').count(), 0);

    // An import status this program does not know ends the watch with a word, not a spinner.
    await fakes.control(`/__control/quevant/imports/${importId}/status`, { status: 'REVIEWING' });
    const listsBefore = (await requests('GET', '/project')).length;
    await page.clock.runFor(15_500);
    await card(page, 'odd').locator('[data-test="project-card-unreadable"]').waitFor({ timeout: 10_000 });
    assert.equal(await card(page, 'odd').locator('[data-picture="syncing"]').count(), 0);
    await page.clock.runFor(60_000);
    await page.waitForTimeout(300);
    assert.equal((await statusRequests(importId)).length, 1);
    assert.equal((await requests('GET', '/project')).length, listsBefore);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});
