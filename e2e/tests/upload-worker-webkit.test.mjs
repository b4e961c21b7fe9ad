// The upload worker in WebKitGTK, the desktop window's engine (MiniBrowser
// through WebKitWebDriver): a module worker writing Blob slices with fetch,
// across origins, byte for byte into the fake blob store, and the first
// refusal ending the job. Also notes what a folder drop or pick needs of the
// engine. Skipped where MiniBrowser, WebKitWebDriver or Xvfb is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { startFakeServices } from '../lib/harness.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { buildUploadWorkerHarness } from '../lib/upload-worker-harness.mjs';
import { openWebKit, webkitAvailable } from '../lib/webkit.mjs';

const MiB = 1024 * 1024;
const skip = webkitAvailable() ? false : 'MiniBrowser, WebKitWebDriver or Xvfb is missing';
let harness;
let server;
let fakes;
let webkit;

before(async () => {
  if (skip) return;
  harness = await buildUploadWorkerHarness();
  server = await startStaticServer(harness.root);
  fakes = await startFakeServices();
  webkit = await openWebKit();
  await webkit.goto(server.url + '/');
  for (let i = 0; (await webkit.run('return document.body.dataset.ready')) !== 'yes'; i++) {
    assert.ok(i < 100, 'the page never got ready');
    await new Promise((r) => setTimeout(r, 50));
  }
});

after(async () => {
  await webkit?.close();
  await fakes?.close();
  await server?.close();
  await harness?.remove();
});

async function withAddresses(job, files) {
  const out = [];
  for (const [i, [name, size]] of files.entries()) {
    const blob = `uploads/${job}/${i}`;
    out.push({ name, size, blob, url: (await fakes.control('/__control/blob-store/sas', { blob })).url });
  }
  return out;
}
const statuses = (replies) => replies.map((r) => `${r.payload.status} ${r.payload.currentCount}/${r.payload.totalCount}`);
const runWorker = (files, uuid) => webkit.run('return window.runWorker(args[0], args[1]);', files, uuid);

test('the engine offers what collecting a folder needs: folder entries of a drop, the folder picker', { skip }, async () => {
  const found = await webkit.run(
    "return [typeof DataTransferItem.prototype.webkitGetAsEntry, 'webkitdirectory' in HTMLInputElement.prototype];",
  );
  assert.deepEqual(found, ['function', true]);
});

test('the worker writes small files whole and large ones in blocks, byte for byte', { skip }, async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/blob-store/cors', { origins: [server.url] });
  const files = await withAddresses('wk', [['Empty.rfa', 0], ['Door.rfa', 1000], ['Tower.rvt', 9 * MiB + 5], ['Sheet.pdf', 4 * MiB]]);
  const replies = await runWorker(files, 'job-wk');
  assert.deepEqual(statuses(replies), ['received 0/4', 'in-progress 1/4', 'in-progress 2/4', 'in-progress 3/4', 'in-progress 4/4', 'completed 4/4']);
  const want = await webkit.run('return window.hashes(args[0]);', files);
  for (const [i, f] of files.entries()) {
    const r = await fetch(`${fakes.url}/__control/blob-store/blob?name=${encodeURIComponent(f.blob)}`);
    assert.equal(r.status, 200, f.name);
    assert.equal(createHash('sha256').update(Buffer.from(await r.arrayBuffer())).digest('hex'), want[i], f.name);
  }
  const log = await fakes.control('/__control/blob-store/requests');
  assert.ok(log.every((r) => r.origin === server.url && r.status >= 200 && r.status <= 201), JSON.stringify(log));
});

test('a refused block ends the job with error and nothing of that file is committed', { skip }, async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/blob-store/cors', { origins: [server.url] });
  const files = await withAddresses('wk-refused', [['Tower.rvt', 13 * MiB]]);
  const blockid = Buffer.from('block-000001').toString('base64');
  await fakes.control('/__control/blob-store/fail', { route: 'put-block', query: { blob: files[0].blob, blockid }, status: 400, body: 'InvalidBlobOrBlock' });
  assert.deepEqual(statuses(await runWorker(files, 'job-wk-2')), ['received 0/1', 'in-progress 1/1', 'error 1/1']);
  const log = await fakes.control('/__control/blob-store/requests');
  assert.ok(log.some((r) => r.code === 'InvalidBlobOrBlock'));
  assert.ok(!log.some((r) => r.route === 'put-block-list'));
});
