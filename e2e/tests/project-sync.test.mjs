// The project page's sync flow against the fake second product and a
// scripted host: the sync dialog through its states, the export's events
// (another export's ignored, a refused command), the import polled until it
// is done or its status cannot be read, a running import resumed on opening,
// and a Revit file that is gone.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, signedInAnswers } from '../lib/harness.mjs';
import { BASE, ownFaults, projectFakes, requestsTo, waitFor } from '../lib/projects-harness.mjs';

const PROJECT = { id: 'p-sync', name: 'Tower <b>7</b>', gfa: 1200, totalCarbon: 54000, hasRevitData: true, edited: new Date().toISOString() };
const OLD = { id: 'i-old', status: 'DONE', originalFilename: 'Tower.rvt', viewName: '{3D}' };
// The first-sync explanation was seen in an earlier session.
const STORAGE = { 'first-sync-modal-shown': 'true' };
const VIEWS = [{ id: 11, name: '{3D}' }, { id: 12, name: 'South <facade>' }];

const fakes = projectFakes();
beforeEach(async () => {
  await fakes.control('/__control/quevant/projects', { projects: [PROJECT] });
  await seedImports([OLD]);
});

const seedImports = (imports) => fakes.control(`/__control/quevant/projects/${PROJECT.id}/imports`, { imports });
const moveImport = (id, status) => fakes.control(`/__control/quevant/imports/${id}/status`, { status });
const requests = (method, path) => requestsTo(fakes, method, path);
const instance = (document, views = VIEWS) => ({ instance_id: 'rvt-1', revit_version: '2024', active_document: document, views });

/** Opens the project's page; with `clock`, its timers run on a clock the test moves on. */
async function openProject({ answers = {}, path = 'overview', clock = false } = {}) {
  const app = await openApp({
    route: `/app/projects/${PROJECT.id}/${path}`,
    answers: { ...signedInAnswers(fakes.url), get_project_file_path: { value: null }, ...answers },
    storage: STORAGE,
  });
  if (clock) {
    await app.page.clock.install();
    await app.page.reload();
  }
  await app.page.locator('[data-test="project-name"]').waitFor({ timeout: 20_000 });
  return app;
}

const dialog = (page) => page.locator('sync-project orvel-modal');
const status = (page) => dialog(page).getAttribute('data-status');
const waitStatus = (page, wanted) =>
  page.waitForFunction((s) => document.querySelector('sync-project orvel-modal')?.getAttribute('data-status') === s, wanted, { timeout: 10_000 });

test('the sync dialog through every state: Revit missing, no model, a view chosen, the export, success, the import done', async () => {
  const app = await openProject({ answers: { export_revit_project: { value: null } } });
  try {
    const { page } = app;
    assert.equal(await page.locator('[data-test="project-name"]').textContent(), 'Tower <b>7</b>');
    await page.locator('[data-test="sync-button"]').click();
    await waitStatus(page, 'RevitNotRunning');
    assert.equal(await dialog(page).locator('.top-image').getAttribute('src'), 'assets/illustrations/ups.svg');

    await app.emit('revit-document-state', [instance('')]);
    await waitStatus(page, 'ActiveProjectMissing');
    await app.emit('revit-document-state', [instance('TOWER.RVT')]);
    await waitStatus(page, 'NotStarted');

    // The first view is chosen; the second one is picked.
    const chooser = page.locator('[data-test="view-chooser"]');
    assert.equal((await chooser.locator('.label').textContent()).trim(), '{3D}');
    await chooser.locator('button').first().click();
    await chooser.locator('.item', { hasText: 'South <facade>' }).click();
    await page.locator('[data-test="sync-primary"]').click();
    await waitStatus(page, 'InProgress');
    const [call] = await app.callsOf('export_revit_project');
    assert.match(call.args.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual({ ...call.args, id: undefined }, { id: undefined, instanceId: 'rvt-1', view: { id: 12, name: 'South <facade>' }, projectId: PROJECT.id });

    // Running: no way to close it, and a document update does not bring the start button back.
    assert.equal(await dialog(page).locator('.close-button').count(), 0);
    await page.keyboard.press('Escape');
    await app.emit('revit-document-state', [instance('TOWER.RVT')]);
    // Another export's result is none of this dialog's business.
    await app.emit('export-revit-project', { id: 'another-export', status: 'Success', import_id: 'i-other', error_message: null });
    await page.waitForTimeout(300);
    assert.equal(await status(page), 'InProgress');

    await seedImports([{ id: 'i-new', status: 'QUEUED', originalFilename: 'TOWER.RVT', viewName: 'South <facade>' }, OLD]);
    const projectReads = (await requests('GET', `/project/${PROJECT.id}`)).length;
    await app.emit('export-revit-project', { id: call.args.id, status: 'Success', import_id: 'i-new', error_message: null });
    await waitStatus(page, 'Success');
    assert.match(await page.locator('[data-test="countdown"]').textContent(), /Reloading in 4 seconds/);
    // The overview shows the sync running behind the dialog.
    await page.locator('[data-test="syncing-panel"]').waitFor({ timeout: 5_000 });
    assert.equal(await page.locator('[data-test="sync-button"]').isDisabled(), true);
    assert.equal(await page.locator('[data-test="nav-settings"]').getAttribute('aria-disabled'), 'true');

    // The dialog closes itself after the countdown.
    await page.locator('sync-project').waitFor({ state: 'detached', timeout: 6_000 });

    await moveImport('i-new', 'DONE');
    await page.locator('[data-test="syncing-panel"]').waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal(await page.locator('canvas').count(), 1, 'one confetti burst');
    assert.ok((await requests('GET', `/project/${PROJECT.id}`)).length > projectReads, 'the project was read again');
    assert.equal(await page.locator('[data-test="sync-button"]').isDisabled(), false);
    assert.equal((await requests('GET', '/import/i-new/status')).length, 1);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('an export that fails shows its message, and closing goes back to the start', async () => {
  const app = await openProject({
    answers: { export_revit_project: { value: null }, get_revit_instances: { value: [instance('Tower.rvt')] } },
  });
  try {
    const { page } = app;
    await page.locator('[data-test="sync-button"]').click();
    await waitStatus(page, 'NotStarted');
    await page.locator('[data-test="sync-primary"]').click();
    await waitStatus(page, 'InProgress');
    const [call] = await app.callsOf('export_revit_project');
    await app.emit('export-revit-project', { id: call.args.id, status: 'Error', import_id: null, error_message: 'Failed to import revit project: <no view>' });
    await waitStatus(page, 'Error');
    assert.equal(await page.locator('[data-test="sync-error"]').textContent(), 'Failed to import revit project: <no view>');
    await dialog(page).locator('.close-button').click();
    await page.locator('sync-project').waitFor({ state: 'detached' });
    await page.locator('[data-test="sync-button"]').click();
    await waitStatus(page, 'NotStarted');
  } finally {
    await app.close();
  }
});

test('a refused export command shows Error with the refusal instead of spinning', async () => {
  const app = await openProject({
    answers: {
      export_revit_project: { error: 'command_progress.revit.failed.no_revit_instance' },
      get_revit_instances: { value: [instance('Tower.rvt')] },
    },
  });
  try {
    const { page } = app;
    await page.locator('[data-test="sync-button"]').click();
    await waitStatus(page, 'NotStarted');
    await page.locator('[data-test="sync-primary"]').click();
    await waitStatus(page, 'Error');
    assert.equal(await page.locator('[data-test="sync-error"]').textContent(), 'command_progress.revit.failed.no_revit_instance');
    assert.equal(await dialog(page).locator('.close-button').count(), 1);
  } finally {
    await app.close();
  }
});

test('a QUEUED import is resumed on opening: the overview with the syncing panel, its status read 5 s later', async () => {
  await seedImports([{ id: 'i-q', status: 'QUEUED', originalFilename: 'Tower.rvt', viewName: '{3D}' }, OLD]);
  const app = await openProject({ path: 'import', clock: true });
  try {
    const { page } = app;
    await page.waitForURL((u) => u.pathname === `/app/projects/${PROJECT.id}/overview`, { timeout: 10_000 });
    const panel = page.locator('[data-test="syncing-panel"]');
    await panel.waitFor({ timeout: 10_000 });
    assert.equal((await panel.locator('[data-test="syncing-title"]').textContent()).trim(), 'Syncing Tower <b>7</b>');
    await page.clock.runFor(4_000);
    assert.equal((await requests('GET', '/import/i-q/status')).length, 0);
    await page.clock.runFor(1_100);
    await waitFor(async () => (await requests('GET', '/import/i-q/status')).length === 1);
    await page.clock.runFor(15_000);
    await waitFor(async () => (await requests('GET', '/import/i-q/status')).length === 2);
    assert.equal(await panel.count(), 1);
  } finally {
    await app.close();
  }
});

test('a status that cannot be read is retried, then the page says so and reads it again on request', async () => {
  await seedImports([{ id: 'i-q', status: 'PROJECT_IMPORT', originalFilename: 'Tower.rvt', viewName: '{3D}' }, OLD]);
  await fakes.control('/__control/rules', { method: 'GET', path: `${BASE}/import/i-q/status`, status: 500, body: { errors: [] }, times: 4 });
  const app = await openProject({ clock: true });
  try {
    const { page } = app;
    await page.locator('[data-test="syncing-panel"]').waitFor({ timeout: 10_000 });
    for (const [ms, tries] of [[5_100, 1], [1_100, 2], [2_100, 3], [4_100, 4]]) {
      await page.clock.runFor(ms);
      await waitFor(async () => (await requests('GET', '/import/i-q/status')).length === tries);
    }
    const retry = page.locator('[data-test="status-retry"]');
    await retry.waitFor({ timeout: 5_000 });
    await page.clock.runFor(60_000);
    assert.equal((await requests('GET', '/import/i-q/status')).length, 4, 'no reads after giving up');

    await moveImport('i-q', 'ERROR');
    await retry.click();
    await page.locator('[data-test="syncing-panel"]').waitFor({ state: 'detached', timeout: 10_000 });
    assert.equal(await page.locator('canvas').count(), 0, 'no confetti for a failed import');
  } finally {
    await app.close();
  }
});

test('a stored Revit file that is gone gives the toast, whose action opens the settings', async () => {
  const app = await openProject({
    answers: { get_project_file_path: { value: '/home/ada/models/Tower.rvt' }, 'plugin:fs|exists': { value: false } },
  });
  try {
    const { page } = app;
    await page.locator('[data-test="open-revit-file"]').click();
    const toast = page.locator('orvel-toaster .toast', { hasText: 'Model not found' });
    await toast.waitFor({ timeout: 5_000 });
    assert.equal((await app.callsOf('plugin:opener|open_path')).length, 0);
    await toast.locator('.action').click();
    await page.waitForURL((u) => u.pathname === `/app/projects/${PROJECT.id}/settings`, { timeout: 5_000 });
    assert.equal(await page.locator('[data-test="open-revit-file"]').isDisabled(), false);
  } finally {
    await app.close();
  }
});
