// Library upload jobs in Chromium: the application's upload service runs a
// job through its three stages against the fake library service and the fake
// blob store with the real upload worker; the host's indexing events are
// played by the test. The blobs must equal the page's files byte for byte.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openApp, startFakeServices, configText, repoRoot } from '../lib/harness.mjs';
import { buildNgHarness } from '../lib/ng-harness.mjs';

const MiB = 1024 * 1024;
const LIBRARY = 'lib-uploads';
let fakes;
let harness;

before(async () => {
  [fakes, harness] = await Promise.all([startFakeServices(), buildNgHarness('upload-job')]);
  // The worker as its own module script beside the page, as the build makes it.
  await createRequire(path.join(repoRoot, 'web/package.json'))('esbuild').build({
    entryPoints: [path.join(repoRoot, 'web/src/app/areas/libraries/upload/upload.worker.ts')],
    outfile: path.join(harness.root, 'worker.js'),
    bundle: true, format: 'esm', platform: 'browser', target: 'es2022', logLevel: 'warning',
  });
});
after(async () => {
  await fakes?.close();
  await harness?.remove();
});
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/libraries', [{ name: 'Uploads', id: LIBRARY }]);
});

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });

/** The page's file bytes (the same generator as the harness page). */
function bytesOf(name, size) {
  const bytes = Buffer.alloc(size);
  let x = 7;
  for (const c of name) x = (x * 31 + c.charCodeAt(0)) >>> 0;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

async function withPage(body) {
  const app = await openApp({
    dist: harness.root,
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { value: token() },
      get_revit_instances: { value: [{ instance_id: 'rv1', revit_version: '2025', active_document: 'Plan.rvt', views: [] }] },
      'plugin:fs|exists': { value: false },
      process_job: { value: null },
      cancel_process_job: { value: null },
    },
  });
  try {
    await app.page.locator('[data-test="ready"]').waitFor({ timeout: 15_000 });
    await app.page.waitForFunction(() => window.__uploads.revitReady(), undefined, { timeout: 10_000 });
    // The worker writes from the page's own origin.
    await fakes.control('/__control/blob-store/cors', { origins: [new URL(app.page.url()).origin] });
    await body(app);
  } finally {
    await app.close();
  }
}

const state = (page) => page.evaluate(() => window.__uploads.state());
const serviceJobs = () => fakes.control('/__control/library/upload/jobs');
/** The page's first job on the library service reaches `wanted` ("complete", "deleted"). */
async function serviceJobBecomes(wanted) {
  const end = Date.now() + 5000;
  while ((await serviceJobs())[0]?.state !== wanted && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.equal((await serviceJobs())[0]?.state, wanted);
}
async function until(page, what, check, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const s = await state(page);
    if (check(s)) return s;
    if (Date.now() > end) assert.fail(`${what}; state: ${JSON.stringify(s)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const parsed = (jobId, fileId, fields) => ({
  job_id: jobId, file_id: fileId, category: null, revit_version: null,
  current_count: 0, total_count: 0, completed: false, success: true, error: null, ...fields,
});

test('a job runs its three stages: the blobs equal the files, the report follows the events, the job is completed', async () => {
  await withPage(async ({ page, callsOf, emit }) => {
    const files = [['Door.rfa', 1000], ['Door.txt', 17], ['Tower.rvt', 5 * MiB + 3], ['Empty.pdf', 0]];
    await page.evaluate(([lib, f]) => window.__uploads.upload(lib, f), [LIBRARY, files]);
    const running = await until(page, 'the job reaches indexing', (s) => s.jobs[0]?.stageIndex === 2);
    const job = running.jobs[0];
    assert.deepEqual(job.stages.map((s) => s.state), ['success', 'success', 'in-progress']);
    assert.deepEqual(job.stages[1].progress, { current: 4, total: 4 });

    const [onService] = await serviceJobs();
    assert.equal(onService.job_id, job.id);
    assert.equal(onService.total_size, 5 * MiB + 1020);
    assert.equal(onService.state, 'open');
    for (const f of onService.files) {
      const r = await fetch(`${fakes.url}/__control/blob-store/blob?name=${encodeURIComponent(f.blob)}`);
      assert.equal(r.status, 200, f.file_name);
      const size = files.find(([n]) => n === f.file_name)[1];
      assert.ok(Buffer.from(await r.arrayBuffer()).equals(bytesOf(f.file_name, size)), f.file_name);
    }
    const [processJob] = await callsOf('process_job');
    assert.deepEqual({ ...processJob.args, id: undefined }, { id: undefined, instanceId: 'rv1', libraryId: LIBRARY, jobId: job.id });

    const idOf = (name) => onService.files.find((f) => f.file_name === name).file_id;
    // Another job's events change nothing.
    await emit('file-parsed', parsed('another-job', idOf('Door.rfa'), { completed: true, current_count: 1, total_count: 1 }));
    await emit('file-parsed', parsed(job.id, idOf('Door.rfa'), { category: 'Doors', revit_version: '2024', current_count: 1, total_count: 4 }));
    await emit('file-parsed', parsed(job.id, idOf('Door.txt'), { current_count: 2, total_count: 4 }));
    await emit('file-parsed', parsed(job.id, idOf('Tower.rvt'), { success: false, error: 'Project is newer than this Revit', current_count: 3, total_count: 4 }));
    assert.equal((await state(page)).jobs[0].completed, false);
    await emit('file-parsed', parsed(job.id, idOf('Empty.pdf'), { completed: true, current_count: 4, total_count: 4 }));

    const done = (await until(page, 'the job completes', (s) => s.jobs[0].completed)).jobs[0];
    assert.deepEqual(done.report.completed.map((c) => [c.name, c.category, c.fileSize]), [
      ['Door.rfa', 'Doors', 1000], ['Door.txt', null, 17], ['Empty.pdf', null, 0],
    ]);
    assert.deepEqual(done.report.failed, [{ name: 'Tower.rvt', extension: 'rvt', message: 'Project is newer than this Revit' }]);
    await serviceJobBecomes('complete');
  });
});

test('cancel during the upload stops the worker and deletes the job on the service', async () => {
  await withPage(async ({ page }) => {
    await fakes.control('/__control/blob-store/gate', { route: 'put-block' });
    const files = [['Villa.rvt', 9 * MiB], ['Door.rfa', 10]];
    await page.evaluate(([lib, f]) => window.__uploads.upload(lib, f), [LIBRARY, files]);
    const s = await until(page, 'blocks are being written', (x) => x.jobs[0]?.stageIndex === 1);
    const end = Date.now() + 10_000;
    while ((await fakes.control('/__control/blob-store/gate')).waiting.length === 0) {
      if (Date.now() > end) assert.fail('no block reached the store');
      await new Promise((r) => setTimeout(r, 50));
    }
    await page.evaluate((id) => window.__uploads.cancel(id), s.jobs[0].id);
    const done = (await until(page, 'the job completes', (x) => x.jobs[0].completed)).jobs[0];
    assert.deepEqual(done.stages.map((x) => x.state), ['success', 'cancel', 'cancel']);
    assert.equal(done.report.cancelled, true);
    // The worker is gone: once the held writes are let through, nothing
    // follows them (no further block, no block list), and nothing is committed.
    const before = (await fakes.control('/__control/blob-store/requests')).length;
    await fakes.control('/__control/blob-store/release', { route: 'put-block' });
    await new Promise((r) => setTimeout(r, 1000));
    const after = await fakes.control('/__control/blob-store/requests');
    assert.deepEqual(after.slice(before), []);
    assert.ok(!after.some((r) => r.route === 'put-block-list'));
    assert.deepEqual((await fakes.control('/__control/blob-store/blobs')).filter((b) => b.committed), []);
    await serviceJobBecomes('deleted');
  });
});

test('a job waiting in the preview is aborted with "Revit disconnected" when its Revit goes away', async () => {
  await withPage(async ({ page, emit }) => {
    await page.evaluate((lib) => window.__uploads.upload(lib, [['Door.rfa', 10]], ['notes.zip']), LIBRARY);
    const waiting = (await state(page)).jobs[0];
    assert.equal(waiting.started, false);
    assert.equal((await serviceJobs())[0].state, 'open');
    await emit('revit-document-state', []);
    const done = (await until(page, 'the job completes', (x) => x.jobs[0].completed)).jobs[0];
    assert.equal(done.report.error, 'library.upload-report.revit-disconnected.error');
    assert.deepEqual(done.report.failed.map((f) => f.name), ['Door.rfa']);
    await serviceJobBecomes('deleted');
  });
});
