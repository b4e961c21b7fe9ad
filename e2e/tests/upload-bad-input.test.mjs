// Awkward files through the library page's upload button, against the fake
// library service and blob store with the real upload worker; the host's
// indexing events are played by the test, as the host words them. Each
// case must end in a report that says what became of every file, with no
// job left open on the service and the button free again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, open, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;
let fakes;
let work;

before(async () => {
  fakes = await startFakeServices();
  work = await mkdtemp(path.join(os.tmpdir(), 'upload-bad-input-'));
});
after(async () => {
  await fakes?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });
const answers = () => ({
  get_app_config: { value: configText(fakes.url) },
  get_token: { value: token() },
  show_app: { value: null },
  get_revit_instances: { value: [{ instance_id: 'rv-1', revit_version: '2026', active_document: 'House.rvt', views: [] }] },
  process_job: { value: null },
  cancel_process_job: { value: null },
  'plugin:fs|exists': { value: false },
  'plugin:window|is_maximized': { value: false },
});

/** Files on disk under `work/<dir>`: [relative path, text] or [relative path, {sparse: bytes}]. */
async function filesOn(dir, entries) {
  const root = path.join(work, dir);
  for (const [rel, content] of entries) {
    const file = path.join(root, rel);
    await mkdir(path.dirname(file), { recursive: true });
    if (typeof content === 'string') {
      await writeFile(file, content);
    } else {
      // Sparse: the size without the disk.
      const handle = await open(file, 'w');
      await handle.truncate(content.sparse);
      await handle.close();
    }
  }
  return root;
}

const serviceJobs = () => fakes.control('/__control/library/upload/jobs');
const blobBytes = async (blob) =>
  Buffer.from(await (await fetch(`${fakes.url}/__control/blob-store/blob?name=${encodeURIComponent(blob)}`)).arrayBuffer());

async function waitFor(what, probe, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const parsed = (job, file, count, fields) => ({
  job_id: job.job_id, file_id: file.file_id, category: null, revit_version: null,
  current_count: count, total_count: job.files.length, completed: false, success: true, error: null, ...fields,
});
const NAME_REFUSED = 'Failed to place file: invalid file name';

const cases = [
  {
    name: 'a 2 GiB project and a 0-byte file: written in 4 MiB blocks and whole, indexed, in the report',
    setup: async () => {
      // 2 GiB through the worker without 2 GiB on the disk: the store counts the bytes only.
      await fakes.control('/__control/blob-store/settings', { keep_bytes: false });
      const root = await filesOn('big', [['Tower.rvt', { sparse: 2 * GiB }], ['Empty.pdf', '']]);
      return { picker: 'file', paths: [path.join(root, 'Tower.rvt'), path.join(root, 'Empty.pdf')] };
    },
    onService: async (job) => {
      assert.equal(job.total_size, 2 * GiB);
      assert.deepEqual(job.files.map((f) => [f.file_name, f.file_size, f.committed_size]).sort(),
        [['Empty.pdf', 0, 0], ['Tower.rvt', 2 * GiB, 2 * GiB]]);
      const tower = job.files.find((f) => f.file_name === 'Tower.rvt').blob;
      const log = (await fakes.control('/__control/blob-store/requests')).filter((r) => r.blob === tower);
      const blocks = log.filter((r) => r.route === 'put-block');
      assert.equal(blocks.length, 512);
      assert.ok(blocks.every((b) => b.content_length === 4 * MiB && b.status === 201));
      assert.equal(new Set(blocks.map((b) => b.block_id)).size, 512);
      assert.deepEqual(log.filter((r) => r.route !== 'put-block' && r.route !== 'preflight').map((r) => r.route), ['put-block-list']);
      await fakes.control('/__control/blob-store/settings', { keep_bytes: true });
    },
    events: (job) => job.files.map((f, i) => [f, { category: f.file_name.endsWith('.rvt') ? 'Projects' : 'Documents', revit_version: '2025' }]),
    report: { title: '2 files uploaded', groups: ['Documents - 1', 'Projects - 1'], state: 'complete' },
  },
  {
    name: 'names with ":", "\\" and markup: sent as they are, shown as text, the host\'s refusal shown unchanged',
    setup: async () => {
      const names = ['Door:Left.rfa', 'Plan\\Level 1.pdf', '<img src=x onerror="window.__pwned=1">.rfa', '<b onclick="window.__pwned=1">notes<b>.docx'];
      const root = await filesOn('names', names.map((n) => [n, `bytes of ${n}`]));
      return { picker: 'file', paths: names.map((n) => path.join(root, n)) };
    },
    // The markup .docx is left out: the preview waits, listing it as text.
    preview: { title: '3 files ready to upload', skipped: ['<b onclick="window.__pwned=1">notes<b>.docx'] },
    onService: async (job) => {
      assert.deepEqual(job.files.map((f) => f.file_name).sort(),
        ['<img src=x onerror="window.__pwned=1">.rfa', 'Door:Left.rfa', 'Plan\\Level 1.pdf']);
      for (const f of job.files) assert.deepEqual(await blobBytes(f.blob), Buffer.from(`bytes of ${f.file_name}`), f.file_name);
    },
    // The host places no file whose name is not a plain file name on its disk.
    events: (job) => job.files.map((f) =>
      [f, f.file_name.startsWith('<') ? { category: 'Doors' } : { success: false, error: NAME_REFUSED }]),
    report: {
      title: '1 files uploaded',
      success: '1 files uploaded',
      failed: [['Door:Left.rfa', NAME_REFUSED], ['Plan\\Level 1.pdf', NAME_REFUSED]],
      state: 'complete',
    },
  },
  {
    name: 'the same name in two subfolders: two files of that name, each with its own bytes, both reported by their paths',
    setup: async () => {
      const root = await filesOn('twice', [['Doors/Left/Door.rfa', 'left door'], ['Doors/Right/Door.rfa', 'right door!'], ['Doors/Left/Door.txt', 'catalog']]);
      return { picker: 'folder', paths: path.join(root, 'Doors') };
    },
    onService: async (job) => {
      const doors = job.files.filter((f) => f.file_name === 'Door.rfa');
      assert.equal(doors.length, 2);
      assert.notEqual(doors[0].blob, doors[1].blob);
      const bytes = await Promise.all(doors.map((d) => blobBytes(d.blob)));
      assert.deepEqual(bytes.map(String).sort(), ['left door', 'right door!']);
      assert.deepEqual(job.files.map((f) => f.file_name).sort(), ['Door.rfa', 'Door.rfa', 'Door.txt']);
    },
    // The host reads both families (the second from a folder of its own);
    // the catalog goes with the first.
    events: (job) => job.files.filter((f) => f.file_name === 'Door.rfa').map((f) => [f, { category: 'Doors', revit_version: '2025' }]),
    // The report tells the two apart by where they lay.
    report: { title: '2 files uploaded', groups: ['Doors - 2'], files: ['Doors/Left/Door.rfa', 'Doors/Right/Door.rfa'], state: 'complete' },
  },
];

test('awkward files end in a clear report, no job open on the service, the button free again', async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', { files: 3 });
  const app = await openApp({ route: '/app/libraries/lib-ada/categories/All', answers: answers() });
  const { page } = app;
  const header = page.locator('library-categories-header');
  const button = header.locator('[data-test="upload-button"]');
  const panel = page.locator('library-upload-progress-modal');
  const title = panel.locator('[data-test="upload-panel-title"]');
  try {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.addInitScript(() => localStorage.setItem('hide-space-tour', 'true'));
    await page.reload();
    await fakes.control('/__control/blob-store/cors', { origins: [new URL(page.url()).origin] });
    await header.locator('[data-test="upload-button"]:not([disabled])').waitFor({ timeout: 15_000 });
    await page.locator('app-splash').waitFor({ state: 'detached', timeout: 15_000 });

    for (const c of cases) {
      await test(c.name, async () => {
        const before = (await serviceJobs()).length;
        const askedBefore = (await app.callsOf('process_job')).length;
        const { picker, paths } = await c.setup();
        await header.locator(`[data-test="upload-${picker}-picker"]`).setInputFiles(paths);
        if (c.preview) {
          await title.filter({ hasText: c.preview.title }).waitFor();
          await panel.locator('orvel-accordion .header').first().click();
          const skipped = await panel.locator('app-file-card-upload [data-test="file-name"]').allInnerTexts();
          assert.deepEqual(skipped.map((t) => t.replaceAll('\u00a0', ' ')), c.preview.skipped);
          await panel.locator('[data-test="preview-start"]').click();
        }
        await panel.locator('[data-test="upload-step"]', { hasText: 'STEP 3/3 ⋅ INDEX' }).waitFor({ timeout: 120_000 });
        await waitFor('process_job', async () => (await app.callsOf('process_job')).length > askedBefore);
        const jobs = await serviceJobs();
        assert.equal(jobs.length, before + 1, 'one job on the service');
        const job = jobs.at(-1);
        await c.onService(job);

        const events = c.events(job);
        for (const [i, [file, fields]] of events.entries()) {
          await app.emit('file-parsed', parsed(job, file, i + 1, { ...fields, completed: i === events.length - 1 }));
        }
        await title.filter({ hasText: c.report.title }).waitFor();
        const texts = async (selector) =>
          (await panel.locator(selector).allInnerTexts()).map((t) => t.replaceAll('\u00a0', ' ').replace(/\s+/g, ' ').trim());
        if (c.report.groups) {
          assert.deepEqual(await texts('upload-report orvel-accordion .header'), c.report.groups);
        }
        if (c.report.files) {
          await panel.locator('upload-report orvel-accordion .header').first().click();
          // The opened group renders its files on the next change detection.
          await panel
            .locator('upload-report [data-test="report-file"] [data-test="file-name"]')
            .nth(c.report.files.length - 1)
            .waitFor({ timeout: 5_000 });
          assert.deepEqual((await texts('upload-report [data-test="report-file"] [data-test="file-name"]')).sort(), c.report.files);
        }
        if (c.report.failed) {
          assert.equal(await panel.locator('[data-test="report-success"]').innerText(), c.report.success);
          const names = await texts('upload-report app-file-card-upload [data-test="file-name"]');
          const messages = await texts('upload-report app-file-card-upload [data-test="file-message"]');
          assert.deepEqual(names.map((n, i) => [n, messages[i]]).sort(), c.report.failed);
        }
        // Nothing of a name was taken for markup.
        assert.equal(await panel.locator('img, b').count(), 0);
        assert.equal(await page.evaluate(() => window.__pwned), undefined);

        await waitFor(`the job ${c.report.state} on the service`, async () => (await serviceJobs()).at(-1).state === c.report.state);
        await panel.locator('[data-test="upload-report-close"]').click();
        await panel.waitFor({ state: 'detached' });
        assert.equal(await button.isDisabled(), false);
      });
    }
    assert.deepEqual(app.consoleErrors.filter((e) => /NG0\d|TypeError|ReferenceError/.test(e)), []);
  } finally {
    await app.close();
  }
});
