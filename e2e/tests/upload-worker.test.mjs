// The upload worker and its block client in Chromium against the fake blob
// store: files made in the page are written from the page's own origin
// (CORS and preflights as a browser does them) and compared with the
// committed blobs byte for byte; refusals, expired addresses, stalls.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { chromium } from 'playwright-core';
import { startFakeServices } from '../lib/harness.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { buildUploadWorkerHarness } from '../lib/upload-worker-harness.mjs';

const MiB = 1024 * 1024;
let harness;
let server;
let fakes;
let browser;
let page;

before(async () => {
  harness = await buildUploadWorkerHarness();
  server = await startStaticServer(harness.root);
  fakes = await startFakeServices();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  await fakes?.close();
  await server?.close();
  await harness?.remove();
});

beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/blob-store/cors', { origins: ['app://localhost', server.url] });
  await page?.close();
  page = await browser.newPage();
  await page.goto(server.url + '/');
  await page.locator('body[data-ready="yes"]').waitFor({ state: 'attached' });
});

const blockId = (i) => Buffer.from(`block-${String(i).padStart(6, '0')}`).toString('base64');
const sas = async (blob, permissions = 'cw', expires_in_s = 3600) =>
  (await fakes.control('/__control/blob-store/sas', { blob, permissions, expires_in_s })).url;

// Specs with write addresses of blobs named after the files.
async function withAddresses(job, files) {
  return Promise.all(files.map(async ([name, size], i) => ({ name, size, blob: `uploads/${job}/${i}`, url: await sas(`uploads/${job}/${i}`) })));
}
async function committedHash(blob) {
  const r = await fetch(`${fakes.url}/__control/blob-store/blob?name=${encodeURIComponent(blob)}`);
  if (r.status !== 200) return null;
  return createHash('sha256').update(Buffer.from(await r.arrayBuffer())).digest('hex');
}
const requests = () => fakes.control('/__control/blob-store/requests');
const statuses = (replies) => replies.map((r) => `${r.payload.status} ${r.payload.currentCount}/${r.payload.totalCount}`);

test('the worker writes every file, small ones whole and large ones in blocks, byte for byte', async () => {
  const job = randomUUID();
  const files = await withAddresses(job, [
    ['Empty.rfa', 0], ['Door.rfa', 1000], ['Sheet.pdf', 4 * MiB], ['Tower.rvt', 4 * MiB + 1],
    ['Villa.rvt', 9 * MiB + 123], ['Door.txt', 17],
  ]);
  const replies = await page.evaluate(([s, uuid]) => window.runWorker(s, uuid), [files, job]);
  assert.deepEqual(statuses(replies), [
    'received 0/6', 'in-progress 1/6', 'in-progress 2/6', 'in-progress 3/6', 'in-progress 4/6',
    'in-progress 5/6', 'in-progress 6/6', 'completed 6/6',
  ]);
  assert.ok(replies.every((r) => r.messageType === 0 && r.payload.uuid === job));

  const want = await page.evaluate((s) => window.hashes(s), files);
  assert.deepEqual(await Promise.all(files.map((f) => committedHash(f.blob))), want);

  const log = await requests();
  const ops = (blob) => log.filter((r) => r.blob === blob && r.route !== 'preflight').map((r) => r.route);
  assert.deepEqual(files.map((f) => ops(f.blob).filter((r) => r !== 'put-block').concat(ops(f.blob).filter((r) => r === 'put-block').length)), [
    ['put-blob', 0], ['put-blob', 0], ['put-blob', 0], ['put-block-list', 2], ['put-block-list', 3], ['put-blob', 0],
  ]);
  assert.deepEqual(new Set(log.filter((r) => r.route === 'put-block').map((r) => r.block_id)), new Set([0, 1, 2].map(blockId)));
  assert.ok(log.every((r) => r.status === 200 || r.status === 201), JSON.stringify(log.filter((r) => r.status > 201)));
  assert.ok(log.every((r) => r.origin === server.url), 'every request came from the page, CORS admitted');
  assert.ok(log.some((r) => r.route === 'preflight'));
  const pdf = (await fakes.control('/__control/blob-store/blobs')).find((b) => b.name === files[2].blob);
  assert.equal(pdf.content_type, 'application/pdf');
});

test('a block refused halfway fails the job: no file is started after it and nothing of it is committed', async () => {
  const job = randomUUID();
  const files = await withAddresses(job, [
    ['Big.rvt', 17 * MiB], ['a.rfa', 10], ['b.rfa', 10], ['c.rfa', 10], ['d.rfa', 10], ['e.rfa', 10], ['f.rfa', 10],
  ]);
  // The first file's third block is refused; the small ones are held so the
  // refusal comes while they are in flight.
  await fakes.control('/__control/blob-store/fail', { route: 'put-block', query: { blob: files[0].blob, blockid: blockId(2) }, status: 400, body: 'InvalidBlobOrBlock' });
  await fakes.control('/__control/blob-store/gate', { route: 'put-blob' });
  const replies = await page.evaluate(([s, uuid]) => window.runWorker(s, uuid), [files, job]);
  assert.deepEqual(statuses(replies), [
    'received 0/7', 'in-progress 1/7', 'in-progress 2/7', 'in-progress 3/7', 'in-progress 4/7', 'error 4/7',
  ]);
  const log = await requests();
  // The four first files started together (one may have been abandoned
  // before its request went out); the others never.
  const touched = log.filter((r) => r.route !== 'preflight').map((r) => r.blob);
  assert.ok(touched.includes(files[0].blob));
  assert.deepEqual(touched.filter((b) => !files.slice(0, 4).some((f) => f.blob === b)), [], 'files 5 to 7 were never started');
  assert.ok(log.some((r) => r.block_id === blockId(2) && r.code === 'InvalidBlobOrBlock'));
  assert.ok(!log.some((r) => r.route === 'put-block-list'), 'the refused file was not committed');
  assert.deepEqual(await fakes.control('/__control/blob-store/blobs').then((b) => b.filter((x) => x.committed)), []);
});

test('an expired address, a read-only one and a 0-byte file: the refusals end the job with error', async () => {
  for (const [what, url] of [
    ['expired', await sas('uploads/x/0', 'cw', -30)],
    ['read-only', await sas('uploads/x/0', 'r')],
  ]) {
    const replies = await page.evaluate(([s, uuid]) => window.runWorker(s, uuid), [[{ name: 'Door.rfa', size: 5 * MiB, url }], 'job']);
    assert.deepEqual(statuses(replies), ['received 0/1', 'in-progress 1/1', 'error 1/1'], what);
  }
  const codes = (await requests()).filter((r) => r.route !== 'preflight').map((r) => r.code);
  assert.ok(codes.length >= 2 && codes.every((c) => c === 'AuthenticationFailed' || c === 'AuthorizationPermissionMismatch'), String(codes));

  const empty = await withAddresses('e', [['Empty.pdf', 0]]);
  const ok = await page.evaluate(([s, uuid]) => window.runWorker(s, uuid), [empty, 'job-e']);
  assert.deepEqual(statuses(ok), ['received 0/1', 'in-progress 1/1', 'completed 1/1']);
  const blob = (await fakes.control('/__control/blob-store/blobs')).find((b) => b.name === empty[0].blob);
  assert.deepEqual([blob.committed, blob.size], [true, 0]);
});

test('the block client: the refusal\'s status and code without the address, a busy answer retried, a stall given up', async () => {
  const [target] = await withAddresses('c', [['Door.rfa', 6 * MiB]]);
  await fakes.control('/__control/blob-store/fail', { route: 'put-block-list', status: 403, body: 'AuthenticationFailed', times: 1 });
  const refused = await page.evaluate((s) => window.write(s, { retryDelaysMs: [10] }), target);
  assert.deepEqual([refused.name, refused.operation, refused.status, refused.code], ['BlobWriteError', 'Put Block List', 403, 'AuthenticationFailed']);
  const sig = new URL(target.url).searchParams.get('sig');
  assert.ok(!refused.message.includes(sig) && !refused.message.includes('blob-store'), refused.message);

  // A 503 is the service asking to be tried again.
  await fakes.control('/__control/blob-store/fail', { route: 'put-block', query: { blob: target.blob, blockid: blockId(1) }, status: 503, body: 'ServerBusy', times: 1 });
  assert.deepEqual(await page.evaluate((s) => window.write(s, { retryDelaysMs: [10] }), target), { ok: true });
  assert.equal(await committedHash(target.blob), (await page.evaluate((s) => window.hashes(s), [target]))[0]);
  await fakes.control('/__control/blob-store/fail', { route: 'put-blob', status: 503, body: 'ServerBusy' });
  const busy = await page.evaluate((s) => window.write(s, { retryDelaysMs: [10, 10] }), { ...target, size: 10 });
  assert.deepEqual([busy.status, busy.code], [503, 'ServerBusy']);
  assert.equal((await requests()).filter((r) => r.route === 'put-blob').length, 3, 'tried three times');

  // A store that never answers: the stall limit ends the write; a caller's
  // abort ends it with the caller's reason.
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/blob-store/cors', { origins: [server.url] });
  await fakes.control('/__control/blob-store/gate', { route: 'put-block' });
  const [held] = await withAddresses('s', [['Held.rvt', 30 * MiB]]);
  const stalled = await page.evaluate((s) => window.write(s, { timeoutMs: 300 }), held);
  assert.deepEqual([stalled.name, stalled.status, stalled.code], ['BlobWriteError', null, null]);
  assert.match(stalled.message, /no answer in time/);
  const aborting = page.evaluate((s) => window.write(s, { abortAfterMs: 3000 }), held);
  const waiting = async () => (await fakes.control('/__control/blob-store/gate')).waiting.length;
  for (let i = 0; (await waiting()) < 4; i++) {
    assert.ok(i < 100, 'the blocks never arrived');
    await new Promise((r) => setTimeout(r, 20));
  }
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await waiting(), 4, 'four of the eight blocks in flight, no more');
  const aborted = await aborting;
  assert.deepEqual([aborted.name, aborted.message], ['other', 'stopped']);
});
