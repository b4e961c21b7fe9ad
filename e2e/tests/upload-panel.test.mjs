// The library page's upload button and panel against the fake library service
// and blob store: what a pick or a drop leaves out is previewed first, a job of
// skipped files only never reaches the service, the preview's cancel deletes
// the job, and a started job runs through its three stages to its report.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', { files: 3 });
});

// Screenshots of the panel's states land here when SHOTS_DIR is set.
const shotsDir = process.env.SHOTS_DIR;
const shot = async (page, name) => {
  if (!shotsDir) return;
  await mkdir(shotsDir, { recursive: true });
  await page.screenshot({ path: `${shotsDir}/${name}.png` });
};

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });
const revit = { instance_id: 'rv-1', revit_version: '2026', active_document: 'House.rvt', views: [] };

const answers = () => ({
  get_app_config: { value: configText(fakes.url) },
  get_token: { value: token() },
  show_app: { value: null },
  get_revit_instances: { value: [revit] },
  process_job: { value: null },
  cancel_process_job: { value: null },
  open_external_url: { value: null },
  'plugin:fs|exists': { value: false },
  'plugin:window|is_maximized': { value: false },
});

async function withLibraryPage(body) {
  const app = await openApp({ route: '/app/libraries/lib-ada/categories/All', answers: answers() });
  try {
    await app.page.setViewportSize({ width: 1400, height: 900 });
    // The library tour, offered on a first visit, is not what these tests look at.
    await app.page.addInitScript(() => localStorage.setItem('hide-space-tour', 'true'));
    await app.page.reload();
    // The worker writes from the page's origin.
    await fakes.control('/__control/blob-store/cors', { origins: [new URL(app.page.url()).origin] });
    await app.page.locator('library-categories-header [data-test="upload-button"]:not([disabled])').waitFor({ timeout: 15_000 });
    await app.page.locator('app-splash').waitFor({ state: 'detached', timeout: 15_000 });
    await body(app);
    assert.deepEqual(app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e)), []);
  } finally {
    await app.close();
  }
}

const file = (name, text = `bytes of ${name}`) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(text) });

/** Picks files through the header's file picker, as the file chooser would hand them over. */
const pick = (page, files) =>
  page.locator('library-categories-header [data-test="upload-file-picker"]').setInputFiles(files);

const panel = (page) => page.locator('library-upload-progress-modal');
const panelTitle = (page) => panel(page).locator('[data-test="upload-panel-title"]');
const serviceJobs = () => fakes.control('/__control/library/upload/jobs');

async function waitFor(what, probe, timeout = 10_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('all skipped: a closable preview of what was left out, and no job on the service', async () => {
  await withLibraryPage(async ({ page }) => {
    await pick(page, [file('notes.docx'), file('README'), file('Door.txt')]);
    await panelTitle(page).filter({ hasText: /^\s*Upload\s*$/ }).waitFor();
    assert.equal(await panel(page).locator('[data-test="skipped-title"]').innerText(), 'All 3 files were skipped');
    assert.deepEqual(await panel(page).locator('orvel-accordion .header').allInnerTexts(), ['DOCX - 1', 'Other - 1', 'TXT - 1']);
    await panel(page).locator('orvel-accordion[data-group="txt"] .header').click();
    assert.match(await panel(page).locator('app-file-card-upload').innerText(), /No matching \.rfa found/);
    assert.equal(await panel(page).locator('[data-test="preview-start"]').count(), 0);
    // The library is busy until the preview is closed.
    assert.equal(await page.locator('library-categories-header [data-test="upload-button"]').isDisabled(), true);
    await shot(page, 'all-skipped');
    await page.waitForTimeout(300);
    assert.deepEqual(await serviceJobs(), []);

    await panel(page).locator('[data-test="upload-panel-close"]').click();
    await panel(page).waitFor({ state: 'detached' });
    assert.equal(await page.locator('library-categories-header [data-test="upload-button"]').isDisabled(), false);
  });
});

test('a skipped file holds the job in the preview until "Proceed with Upload"; it then runs to its report', async () => {
  await withLibraryPage(async (app) => {
    const { page } = app;
    await pick(page, [file('Door.rfa', 'family'), file('Door.txt', 'catalog'), file('Plan.pdf', 'pdf!'), file('site.zip')]);
    await panelTitle(page).filter({ hasText: '3 files ready to upload' }).waitFor();
    assert.equal(await panel(page).locator('[data-test="skipped-title"]').innerText(), '1 files will be skipped');
    await shot(page, 'preview');
    await page.waitForTimeout(500);
    // Made on the service, nothing of it sent yet.
    const [made] = await serviceJobs();
    assert.equal(made.state, 'open');
    assert.equal(made.total_size, 'family'.length + 'catalog'.length + 'pdf!'.length);
    assert.deepEqual(made.files, []);
    assert.deepEqual(await app.callsOf('process_job'), []);

    await panel(page).locator('[data-test="preview-start"]', { hasText: 'Proceed with Upload' }).click();
    await panel(page).locator('[data-test="upload-step"]', { hasText: 'STEP 3/3 ⋅ INDEX' }).waitFor({ timeout: 15_000 });
    assert.equal(await panelTitle(page).innerText(), 'Uploading...');
    await shot(page, 'progress');
    const [job] = await serviceJobs();
    assert.deepEqual(job.files.map((f) => [f.file_name, f.committed_size]).sort(),
      [['Door.rfa', 6], ['Door.txt', 7], ['Plan.pdf', 4]]);
    const [asked] = await waitFor('process_job', () => app.callsOf('process_job').then((c) => c.length && c));
    assert.equal(asked.args.jobId, job.job_id);

    const id = (name) => job.files.find((f) => f.file_name === name).file_id;
    const parsed = (name, n, extra) => app.emit('file-parsed', {
      job_id: job.job_id, file_id: id(name), category: null, revit_version: null,
      current_count: n, total_count: 3, completed: false, success: true, error: null, ...extra,
    });
    // Another job's event changes nothing.
    await app.emit('file-parsed', { job_id: 'other', file_id: id('Door.rfa'), category: 'X', revit_version: null,
      current_count: 3, total_count: 3, completed: true, success: true, error: null });
    await parsed('Door.rfa', 1, { category: 'Doors', revit_version: '2025' });
    await panel(page).locator('[data-test="upload-file-progress"]', { hasText: '1/3 files' }).waitFor();
    await parsed('Door.txt', 2, { category: 'Doors' });
    await parsed('Plan.pdf', 3, { category: 'Documents', completed: true });

    await panelTitle(page).filter({ hasText: '3 files uploaded' }).waitFor();
    assert.deepEqual(await panel(page).locator('upload-report orvel-accordion .header').allInnerTexts(), ['Documents - 1', 'Doors - 2']);
    await panel(page).locator('upload-report orvel-accordion[data-group="Doors"] .header').click();
    await shot(page, 'report');
    await waitFor('the job completed on the service', async () => (await serviceJobs())[0].state === 'complete');

    // A completed file opens its details.
    await panel(page).locator('[data-test="report-file"]').first().click();
    await page.locator('library-file-details dialog[open]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('library-file-details').waitFor({ state: 'detached' });
    await panel(page).locator('[data-test="upload-report-close"]').click();
    await panel(page).waitFor({ state: 'detached' });
  });
});

test('cancel in the preview deletes the job on the service and leaves no panel, report or toast', async () => {
  await withLibraryPage(async ({ page }) => {
    await pick(page, [file('Door.rfa'), file('photo.heic')]);
    await panelTitle(page).filter({ hasText: '1 files ready to upload' }).waitFor();
    await waitFor('the job on the service', async () => (await serviceJobs()).length === 1);
    await panel(page).locator('[data-test="preview-cancel"]').click();
    await panel(page).waitFor({ state: 'detached' });
    await waitFor('the job deleted', async () => (await serviceJobs())[0].state === 'deleted');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('text=The upload was successfully cancelled').count(), 0);
    assert.equal(await page.locator('library-categories-header [data-test="upload-button"]').isDisabled(), false);
  });
});

test('files dragged over the page show the drop zone; a drop is collected like a pick', async () => {
  await withLibraryPage(async ({ page }) => {
    const transfer = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['family'], 'Window.rfa'));
      dt.items.add(new File(['?'], 'notes.docx'));
      return dt;
    });
    await page.dispatchEvent('library-categories', 'dragenter', { dataTransfer: transfer });
    const zone = page.locator('[data-test="upload-drop-zone"]');
    await zone.waitFor();
    assert.match(await zone.innerText(), /Drop files to upload them/);
    // Taken over from the engine (Chromium keeps the drop effect of a script-made
    // transfer at "none", so that part is left to the unit tests).
    const taken = await page.evaluate((dt) => {
      const event = new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true });
      document.querySelector('library-categories').dispatchEvent(event);
      return event.defaultPrevented;
    }, transfer);
    assert.equal(taken, true);
    await shot(page, 'drop-zone');

    await zone.dispatchEvent('drop', { dataTransfer: transfer });
    await zone.waitFor({ state: 'detached' });
    await panelTitle(page).filter({ hasText: '1 files ready to upload' }).waitFor();
    assert.deepEqual(await panel(page).locator('orvel-accordion .header').allInnerTexts(), ['DOCX - 1']);

    // While that job waits, the zone says the library is busy and refuses the drop.
    await page.dispatchEvent('library-categories', 'dragenter', { dataTransfer: transfer });
    assert.match(await zone.innerText(), /already running/);
    await zone.dispatchEvent('drop', { dataTransfer: transfer });
    await zone.waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
    assert.equal((await serviceJobs()).length, 1);
  });
});

test('the panel is of the library shown: another library shows none, and its own button is free', async () => {
  await withLibraryPage(async ({ page }) => {
    await pick(page, [file('Door.rfa'), file('notes.docx')]);
    await panelTitle(page).filter({ hasText: '1 files ready to upload' }).waitFor();
    await page.evaluate(() => history.pushState({}, '', '/app/libraries/lib-harbour/categories/All'));
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate')));
    await page.locator('[data-test="library-name"]', { hasText: 'Harbour Office' }).waitFor({ timeout: 15_000 });
    // The page leaving animates out with the panel of its library.
    await panel(page).waitFor({ state: 'detached' });
    assert.equal(await page.locator('library-categories-header [data-test="upload-button"]').isDisabled(), false);

    await page.goBack();
    await page.locator('[data-test="library-name"]', { hasText: "Ada's Library" }).waitFor({ timeout: 15_000 });
    await panelTitle(page).filter({ hasText: '1 files ready to upload' }).waitFor();
  });
});

/** Picks files that need no preview and waits until the job waits on the indexing. */
async function startToIndexing(app, files) {
  await pick(app.page, files);
  await panel(app.page).locator('[data-test="upload-step"]', { hasText: 'STEP 3/3 ⋅ INDEX' }).waitFor({ timeout: 15_000 });
  await waitFor('process_job', () => app.callsOf('process_job').then((c) => c.length > 0));
  return (await serviceJobs())[0];
}

test('cancel while running asks first, then ends with the toast, no report, the job deleted', async () => {
  await withLibraryPage(async (app) => {
    const { page } = app;
    const job = await startToIndexing(app, [file('Door.rfa'), file('Plan.pdf')]);
    await panel(page).locator('[data-test="upload-cancel"]').click();
    const dialog = page.locator('app-stage-progress-indicator dialog[open]');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Cancel the upload\?/);
    await shot(page, 'cancel-confirmation');
    await dialog.locator('[data-test="upload-cancel-keep"]').click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await panelTitle(page).innerText(), 'Uploading...');

    await panel(page).locator('[data-test="upload-cancel"]').click();
    await dialog.locator('[data-test="upload-cancel-confirm"]').click();
    await page.locator('text=The upload was successfully cancelled').waitFor();
    await panel(page).waitFor({ state: 'detached' });
    await shot(page, 'cancelled-toast');
    const [cancelled] = await waitFor('cancel_process_job', () => app.callsOf('cancel_process_job').then((c) => c.length && c));
    assert.equal(cancelled.args.jobId, job.job_id);
    await waitFor('the job deleted', async () => (await serviceJobs())[0].state === 'deleted');
  });
});

test('Revit leaving a running job ends it with a report of failed files that says why', async () => {
  await withLibraryPage(async (app) => {
    const { page } = app;
    await startToIndexing(app, [file('Door.rfa'), file('<img src=x onerror=alert(1)>.pdf')]);
    await app.emit('revit-document-state', []);
    await panelTitle(page).filter({ hasText: '0 files uploaded' }).waitFor();
    assert.equal(await panel(page).locator('[data-test="report-failed-title"]').innerText(), '2 files failed');
    assert.equal(await panel(page).locator('[data-test="report-failed-sub-text"]').innerText(), 'Revit disconnected');
    // The name's cut keeps a space unbroken: read it as a space.
    const cards = (await panel(page).locator('upload-report app-file-card-upload').allInnerTexts())
      .map((c) => c.replaceAll('\u00a0', ' '));
    assert.equal(cards.length, 2);
    assert.ok(cards.every((c) => c.includes('Something went wrong')));
    assert.ok(cards.some((c) => c.includes('<img src=x onerror=alert(1)>.pdf')));
    assert.equal(await panel(page).locator('upload-report img').count(), 0);
    await shot(page, 'failed-report');
    await waitFor('the job deleted', async () => (await serviceJobs())[0].state === 'deleted');
  });
});
