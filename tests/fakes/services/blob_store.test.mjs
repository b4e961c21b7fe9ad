// The fake blob store and the page's upload-job routes over real sockets:
// SAS checks, Put Blob / Put Block / Put Block List with the service's
// refusals, CORS, the failure and stall controls, and a job from creation
// through the desktop program's listing to complete or delete.
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';

const ORIGIN = 'http://127.0.0.1:4321';
const TOKEN = 'Bearer t0ken';
let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(async () => {
  await control('POST', '/__control/reset');
  await control('POST', '/__control/blob-store/cors', { origins: ['app://localhost', ORIGIN] });
});

async function control(method, path, json) {
  const res = await fetch(app.baseUrl + path, { method, body: json === undefined ? undefined : JSON.stringify(json) });
  const type = res.headers.get('content-type') ?? '';
  return type.includes('json') ? res.json() : Buffer.from(await res.arrayBuffer());
}

const sas = async (blob, permissions = 'cw', expires_in_s = 3600) =>
  (await control('POST', '/__control/blob-store/sas', { blob, permissions, expires_in_s })).url;

// A request to an address; the answer with its error code read the way a
// client reads it (header and XML agree).
async function send(url, { method = 'PUT', body, headers = {}, query = '' } = {}) {
  const res = await fetch(query ? `${url}&${query}` : url, { method, headers, body, duplex: 'half' });
  const bytes = Buffer.from(await res.arrayBuffer());
  const code = res.headers.get('x-ms-error-code');
  if (code !== null) assert.match(bytes.toString('utf8'), new RegExp(`<Code>${code}</Code>`));
  return { status: res.status, code, bytes, headers: res.headers };
}
const putBlob = (url, body, headers = { 'x-ms-blob-type': 'BlockBlob' }) => send(url, { body, headers });
const putBlock = (url, id, body) => send(url, { body, query: `comp=block&blockid=${encodeURIComponent(id)}` });
const putList = (url, ids, kind = 'Latest') =>
  send(url, {
    query: 'comp=blocklist',
    body: `<?xml version="1.0" encoding="utf-8"?><BlockList>${ids.map((id) => `<${kind}>${id}</${kind}>`).join('')}</BlockList>`,
  });
const committed = (name) => control('GET', `/__control/blob-store/blob?name=${encodeURIComponent(name)}`);
const id = (n) => Buffer.from(`block-${String(n).padStart(6, '0')}`).toString('base64');

test('Put Blob stores the body as sent; a read address gives it back; a new Put Blob replaces it', async () => {
  const name = 'uploads/job 1/Oak Door ü.rfa';
  const write = await sas(name);
  const bytes = randomBytes(70_000);
  const put = await putBlob(write, bytes);
  assert.equal(put.status, 201);
  assert.match(put.headers.get('etag'), /^"0x[0-9A-F]+"$/);
  assert.deepEqual(await committed(name), bytes);

  const read = await send(await sas(name, 'r'), { method: 'GET' });
  assert.equal(read.status, 200);
  assert.equal(read.headers.get('x-ms-blob-type'), 'BlockBlob');
  assert.deepEqual(read.bytes, bytes);

  assert.equal((await putBlob(write, Buffer.alloc(0))).status, 201);
  assert.equal((await committed(name)).length, 0);
  assert.equal((await send(await sas('uploads/none', 'r'), { method: 'GET' })).code, 'BlobNotFound');
});

test('addresses authenticate only as minted, unexpired, with the permission the operation needs', async () => {
  const name = 'uploads/a.rfa';
  const write = await sas(name);
  const swap = (url, key, value) => {
    const u = new URL(url);
    u.searchParams.set(key, value);
    return u.toString();
  };
  const cases = [
    ['another signature', swap(write, 'sig', Buffer.alloc(32).toString('base64')), 403, 'AuthenticationFailed'],
    ['a permission added', swap(await sas(name, 'r'), 'sp', 'rcw'), 403, 'AuthenticationFailed'],
    ['a later expiry', swap(write, 'se', '2099-01-01T00:00:00Z'), 403, 'AuthenticationFailed'],
    ['no signature', write.replace(/&sig=[^&]*/, ''), 403, 'AuthenticationFailed'],
    ['the address of another blob', write.replace('/a.rfa', '/b.rfa'), 403, 'AuthenticationFailed'],
    ['an expired address', await sas(name, 'cw', -5), 403, 'AuthenticationFailed'],
    ['a read-only address', await sas(name, 'r'), 403, 'AuthorizationPermissionMismatch'],
  ];
  for (const [what, url, status, code] of cases) {
    const answer = await putBlob(url, Buffer.from('x'));
    assert.deepEqual([answer.status, answer.code], [status, code], what);
  }
  const withBearer = await putBlob(write, Buffer.from('x'), { 'x-ms-blob-type': 'BlockBlob', authorization: TOKEN });
  assert.deepEqual([withBearer.status, withBearer.code], [400, 'InvalidAuthenticationInfo']);
  const readWithWrite = await send(write, { method: 'GET' });
  assert.deepEqual([readWithWrite.status, readWithWrite.code], [403, 'AuthorizationPermissionMismatch']);
  assert.equal((await control('GET', '/__control/blob-store/blobs')).length, 0, 'nothing was stored');
});

test('Put Blob wants x-ms-blob-type BlockBlob and a Content-Length', async () => {
  const write = await sas('uploads/a.pdf');
  assert.deepEqual(Object.values(await putBlob(write, 'x', {})).slice(0, 2), [400, 'MissingRequiredHeader']);
  assert.deepEqual(Object.values(await putBlob(write, 'x', { 'x-ms-blob-type': 'PageBlob' })).slice(0, 2), [400, 'InvalidHeaderValue']);
  // A streamed body goes out chunked, without a length.
  const chunked = new ReadableStream({ start: (c) => (c.enqueue(new Uint8Array([1, 2])), c.close()) });
  assert.deepEqual(Object.values(await putBlob(write, chunked)).slice(0, 2), [411, 'MissingContentLengthHeader']);
});

test('blocks are committed in the listed order; what is not listed is dropped', async () => {
  const name = 'uploads/big.rvt';
  const write = await sas(name);
  const parts = [randomBytes(1000), randomBytes(10), randomBytes(333)];
  for (const n of [2, 0, 1]) assert.equal((await putBlock(write, id(n), parts[n])).status, 201);
  assert.equal((await putBlock(write, id(9), Buffer.from('spare'))).status, 201);
  assert.equal((await committed(name)).status, undefined, 'nothing committed yet');
  assert.equal((await putList(write, [id(0), id(1), id(2)])).status, 201);
  assert.deepEqual(await committed(name), Buffer.concat(parts));
  assert.deepEqual((await control('GET', '/__control/blob-store/blobs')).map((b) => [b.size, b.committed_blocks, b.uncommitted_blocks]), [[1343, 3, 0]]);

  // Committed blocks can be listed again; an unknown or dropped one cannot.
  assert.equal((await putList(write, [id(2), id(0)], 'Committed')).status, 201);
  assert.deepEqual(await committed(name), Buffer.concat([parts[2], parts[0]]));
  assert.deepEqual(Object.values(await putList(write, [id(9)])).slice(0, 2), [400, 'InvalidBlockList']);
  assert.deepEqual(Object.values(await putList(write, [id(1)], 'Committed')).slice(0, 2), [400, 'InvalidBlockList']);

  // An empty list commits an empty blob.
  assert.equal((await putList(write, [])).status, 201);
  assert.equal((await committed(name)).length, 0);
});

test('Put Block and Put Block List refuse what the service refuses', async () => {
  const write = await sas('uploads/c.rfa');
  assert.equal((await putBlock(write, id(0), 'abc')).status, 201);
  const cases = [
    ['an id that is not Base64', () => putBlock(write, 'not base64!', 'x'), 400, 'InvalidBlockId'],
    ['an id without its padding', () => putBlock(write, Buffer.from('block-0000001').toString('base64').replace(/=+$/, ''), 'x'), 400, 'InvalidBlockId'],
    ['an id longer than 64 bytes', () => putBlock(write, randomBytes(65).toString('base64'), 'x'), 400, 'InvalidBlockId'],
    ['an id of another length than the blob\'s others', () => putBlock(write, Buffer.from('short').toString('base64'), 'x'), 400, 'InvalidBlobOrBlock'],
    ['an empty block', () => putBlock(write, id(1), Buffer.alloc(0)), 400, 'InvalidHeaderValue'],
    ['a list that is not XML of a block list', () => send(write, { query: 'comp=blocklist', body: '<List><Latest>a</Latest></List>' }), 400, 'InvalidXmlDocument'],
    ['an unknown comp', () => send(write, { query: 'comp=page', body: 'x' }), 400, 'InvalidQueryParameterValue'],
    ['a verb blobs do not take', () => send(write, { method: 'POST', body: 'x' }), 405, 'UnsupportedHttpVerb'],
  ];
  for (const [what, run, status, code] of cases) {
    const answer = await run();
    assert.deepEqual([answer.status, answer.code], [status, code], what);
  }
  const tooMany = Array.from({ length: 50_001 }, () => id(0));
  assert.deepEqual(Object.values(await putList(write, tooMany)).slice(0, 2), [400, 'BlockListTooLong']);
  // A Put Blob over uncommitted blocks drops them.
  assert.equal((await putBlob(write, 'whole')).status, 201);
  assert.deepEqual(Object.values(await putList(write, [id(0)])).slice(0, 2), [400, 'InvalidBlockList']);
  assert.equal((await committed('uploads/c.rfa')).toString(), 'whole');
});

test('CORS: preflights of admitted origins pass, answers (errors too) carry the origin, others get nothing', async () => {
  const url = await sas('uploads/d.rfa');
  const preflight = (origin, method, headers) =>
    send(url, { method: 'OPTIONS', headers: { origin, 'access-control-request-method': method, 'access-control-request-headers': headers } });
  for (const origin of ['app://localhost', ORIGIN]) {
    const ok = await preflight(origin, 'PUT', 'x-ms-blob-type,content-type');
    assert.equal(ok.status, 200);
    assert.equal(ok.headers.get('access-control-allow-origin'), origin);
    assert.equal(ok.headers.get('access-control-allow-methods'), 'PUT');
    assert.equal(ok.headers.get('access-control-allow-headers'), 'x-ms-blob-type,content-type');
  }
  for (const [what, origin, method, headers] of [
    ['another origin', 'http://evil.test', 'PUT', 'x-ms-blob-type'],
    ['a method blobs do not take', ORIGIN, 'DELETE', ''],
    ['a header not admitted', ORIGIN, 'PUT', 'authorization'],
  ]) {
    const refused = await preflight(origin, method, headers);
    assert.deepEqual([refused.status, refused.code], [403, 'CorsPreflightFailure'], what);
    assert.equal(refused.headers.get('access-control-allow-origin'), null, what);
  }
  const refusal = await send(url, { body: 'x', headers: { origin: ORIGIN } });
  assert.equal(refusal.code, 'MissingRequiredHeader');
  assert.equal(refusal.headers.get('access-control-allow-origin'), ORIGIN);
  assert.match(refusal.headers.get('access-control-expose-headers'), /x-ms-error-code/);
  const stranger = await putBlob(url, 'x', { 'x-ms-blob-type': 'BlockBlob', origin: 'http://evil.test' });
  assert.deepEqual([stranger.status, stranger.headers.get('access-control-allow-origin')], [201, null]);
});

test('fail and gate controls aim at one blob or one block; requests are logged', async () => {
  const name = 'uploads/e.rfa';
  const write = await sas(name);
  await control('POST', '/__control/blob-store/fail', { route: 'put-block', query: { blob: name, blockid: id(1) }, status: 500, body: 'InternalError', times: 1 });
  assert.equal((await putBlock(write, id(0), 'a')).status, 201);
  assert.deepEqual(Object.values(await putBlock(write, id(1), 'b')).slice(0, 2), [500, 'InternalError']);
  assert.equal((await putBlock(write, id(1), 'b')).status, 201, 'the failure was used up');

  await control('POST', '/__control/blob-store/gate', { route: 'put-block-list', query: { blob: name } });
  const pending = putList(write, [id(0), id(1)]);
  for (let i = 0; (await control('GET', '/__control/blob-store/gate')).waiting.length === 0; i++) {
    assert.ok(i < 200, 'the commit never arrived');
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal((await committed(name)).status, undefined);
  await control('POST', '/__control/blob-store/release', { route: 'put-block-list', query: { blob: name } });
  assert.equal((await pending).status, 201);
  assert.equal((await committed(name)).toString(), 'ab');

  const log = await control('GET', '/__control/blob-store/requests');
  assert.deepEqual(log.map((r) => [r.route, r.block_id, r.status, r.code]), [
    ['put-block', id(0), 201, null],
    ['put-block', id(1), 500, 'InternalError'],
    ['put-block', id(1), 201, null],
    ['put-block-list', null, 201, null],
  ]);
});

// --- The page's upload jobs

async function api(method, path, { token = TOKEN } = {}) {
  const res = await fetch(app.baseUrl + path, { method, headers: token ? { authorization: token } : {} });
  const text = await res.text();
  return { status: res.status, json: text ? JSON.parse(text) : null };
}
const jobPath = (lib, job) => `/libraries/${encodeURIComponent(lib)}/jobs/${job}`;
const entry = (lib, job, name, size) =>
  api('POST', `${jobPath(lib, job)}/files?fileName=${encodeURIComponent(name)}&fileSize=${size}&jobId=${job}`);
const jobsState = () => control('GET', '/__control/library/upload/jobs');

test('an upload job: entries with write addresses, the desktop listing reads the blobs back, complete', async () => {
  const lib = 'lib 1/ä';
  const job = randomUUID();
  assert.equal((await api('POST', `${jobPath(lib, job)}?totalSize=12`)).status, 204);
  const door = await entry(lib, job, 'Door <b>.rfa', 5);
  const sheet = await entry(lib, job, 'Door <b>.rfa', 7); // the same name twice is two files
  assert.equal(door.status, 200);
  assert.notEqual(door.json.fileId, sheet.json.fileId);
  assert.equal((await putBlob(door.json.blobSasUri, 'D-RFA')).status, 201);

  // Complete wants every file whole.
  const early = await api('PATCH', `${jobPath(lib, job)}/complete`);
  assert.equal(early.status, 409);
  assert.match(early.json.errors[0].errorMessage, /Door <b>\.rfa/);
  assert.equal((await putBlob(sheet.json.blobSasUri, 'PDF-123')).status, 201);

  const listing = await api('GET', `${jobPath(lib, job)}/files`);
  assert.equal(listing.status, 200);
  assert.deepEqual(listing.json.map((f) => [f.file_id, f.file_name, f.file_size]), [
    [door.json.fileId, 'Door <b>.rfa', 5], [sheet.json.fileId, 'Door <b>.rfa', 7],
  ]);
  const read = await send(listing.json[1].blob_sas_uri, { method: 'GET' });
  assert.equal(read.bytes.toString(), 'PDF-123');
  assert.equal((await putBlob(listing.json[1].blob_sas_uri, 'x')).code, 'AuthorizationPermissionMismatch', 'the listing reads only');

  assert.equal((await api('PATCH', `${jobPath(lib, job)}/complete`)).status, 204);
  assert.equal((await entry(lib, job, 'late.pdf', 0)).status, 409);
  assert.deepEqual((await jobsState()).map((j) => [j.state, j.total_size, j.files.map((f) => f.committed_size)]), [['complete', 12, [5, 7]]]);
});

test('upload job routes refuse what the service would', async () => {
  const job = randomUUID();
  const cases = [
    ['no bearer', () => api('POST', `${jobPath('lib', job)}?totalSize=1`, { token: null }), 401],
    ['a job id that is not a UUID', () => api('POST', `${jobPath('lib', 'job-1')}?totalSize=1`), 400],
    ['no totalSize', () => api('POST', jobPath('lib', job)), 400],
    ['a negative totalSize', () => api('POST', `${jobPath('lib', job)}?totalSize=-1`), 400],
    ['an entry of an unknown job', () => entry('lib', job, 'a.rfa', 1), 404],
  ];
  for (const [what, run, status] of cases) {
    const answer = await run();
    assert.equal(answer.status, status, what);
    if (status === 400) assert.equal(typeof answer.json.errors[0].errorMessage, 'string', what);
  }

  assert.equal((await api('POST', `${jobPath('lib', job)}?totalSize=10`)).status, 204);
  assert.equal((await api('POST', `${jobPath('lib', job)}?totalSize=10`)).status, 409, 'the same job twice');
  const later = [
    ['the job under another library', () => entry('lib-2', job, 'a.rfa', 1), 404],
    ['a query jobId of another job', () => api('POST', `${jobPath('lib', job)}/files?fileName=a.rfa&fileSize=1&jobId=${randomUUID()}`), 400],
    ['no file name', () => api('POST', `${jobPath('lib', job)}/files?fileName=&fileSize=1&jobId=${job}`), 400],
    ['files larger than the total', () => entry('lib', job, 'a.rfa', 11), 400],
    ['a size that is not a byte count', () => entry('lib', job, 'a.rfa', '1e3'), 400],
  ];
  for (const [what, run, status] of later) assert.equal((await run()).status, status, what);
  assert.equal((await entry('lib', job, 'a.rfa', 10)).status, 200);
});

test('deleting a job removes its blobs and its listing; expired addresses and injected failures on demand', async () => {
  const job = randomUUID();
  await api('POST', `${jobPath('lib', job)}?totalSize=3`);
  const file = (await entry('lib', job, 'a.rfa', 3)).json;
  await putBlob(file.blobSasUri, 'abc');
  assert.equal((await api('DELETE', jobPath('lib', job))).status, 204);
  assert.equal((await api('DELETE', jobPath('lib', job))).status, 404);
  assert.equal((await api('GET', `${jobPath('lib', job)}/files`)).status, 404);
  assert.equal((await control('GET', '/__control/blob-store/blobs')).length, 0);
  assert.equal((await jobsState())[0].state, 'deleted');

  await control('POST', '/__control/library/upload/settings', { sas_lifetime_s: -60 });
  const other = randomUUID();
  await api('POST', `${jobPath('lib', other)}?totalSize=3`);
  const expired = (await entry('lib', other, 'b.rfa', 3)).json;
  assert.equal((await putBlob(expired.blobSasUri, 'abc')).code, 'AuthenticationFailed');

  await control('POST', '/__control/library/upload/fail', { route: 'create-job', status: 507, times: 1 });
  const refused = await api('POST', `${jobPath('lib', randomUUID())}?totalSize=1`);
  assert.equal(refused.status, 507);
  assert.equal(refused.json.errors[0].errorMessage, 'injected failure');
});

test('with the bytes not kept, blocks are counted and committed by size only, until a reset', async () => {
  const name = 'uploads/huge/Tower.rvt';
  const url = await sas(name);
  assert.deepEqual(await control('POST', '/__control/blob-store/settings', { keep_bytes: false }), { ok: true, keep_bytes: false });
  assert.equal((await putBlock(url, id(0), randomBytes(3000))).status, 201);
  assert.equal((await putBlock(url, id(1), randomBytes(5))).status, 201);
  assert.equal((await putList(url, [id(0), id(1)])).status, 201);
  const [blob] = await control('GET', '/__control/blob-store/blobs');
  assert.deepEqual([blob.committed, blob.size, blob.committed_blocks], [true, 3005, 2]);
  assert.deepEqual(await committed(name), { error: 'the bytes of this blob were not kept' });
  assert.equal((await send(await sas(name, 'r'), { method: 'GET' })).code, 'InternalError');

  await control('POST', '/__control/reset');
  const kept = await sas(name);
  const bytes = randomBytes(10);
  assert.equal((await putBlob(kept, bytes)).status, 201);
  assert.deepEqual(await committed(name), bytes);
});
