// The fake second-product import service over real sockets: the three steps
// the desktop program makes, the refusals it has to cope with, and the
// failure control its tests use.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { request } from 'node:http';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';

const BASE = '/service/gateway/orvel-manager';
const MiB = 1024 * 1024;
// Characters a careless client would re-encode or split on.
const TOKEN = 'eyJhbGciOi.J9-x_y+/z=';

let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(() => call('POST', '/__control/reset'));

async function call(method, path, { token, json, body, headers = {} } = {}) {
  const h = { ...headers };
  if (token !== undefined) h.authorization = `Bearer ${token}`;
  if (json !== undefined) h['content-type'] = 'application/json';
  const res = await fetch(app.baseUrl + path, { method, headers: h, body: json !== undefined ? JSON.stringify(json) : body });
  const text = await res.text();
  return { status: res.status, type: res.headers.get('content-type'), text, json: () => JSON.parse(text) };
}

const createImport = (projectId = 'p-1', json = { fileName: 'Tower.rvt', view: '{3D} Level 2' }) =>
  call('POST', `${BASE}/project/${projectId}/import`, { token: TOKEN, json });
const imports = async () => (await call('GET', '/__control/quevant/imports')).json();
const log = async () => (await call('GET', '/__control/log')).json();

// A PUT the way the program sends it: the bytes with a Content-Length, no
// other header. `parts` are buffers to write and functions to await between
// them.
function put(url, parts) {
  const length = parts.reduce((n, p) => n + (Buffer.isBuffer(p) ? p.length : 0), 0);
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'PUT', headers: { 'content-length': length } }, (res) => {
      let text = '';
      res.setEncoding('utf8').on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], text }));
    });
    req.on('error', reject);
    (async () => {
      for (const part of parts) {
        if (typeof part === 'function') await part();
        else if (!req.write(part)) await new Promise((r) => req.once('drain', r));
      }
      req.end();
    })().catch(reject);
  });
}

function model(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 13)) & 0xff;
  return bytes;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function waitFor(what, check) {
  for (let i = 0; i < 500; i++) {
    const found = await check();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`never saw ${what}`);
}

test('create, streamed upload and enqueue, recorded as they arrived', async () => {
  const created = await createImport();
  assert.equal(created.status, 200, created.text);
  const { importId, putFileUrl, ...extra } = created.json();
  assert.match(importId, /^[0-9a-f-]{36}$/);
  assert.deepEqual(Object.keys(extra), ['expiresOn']);
  const url = new URL(putFileUrl);
  assert.equal(url.origin + url.pathname, `${app.baseUrl}/quevant-blobs/imports/${importId}/model.json`);
  assert.match(putFileUrl, /&sig=[^&]*%[0-9A-F]{2}/, 'the signature is handed out percent-encoded');

  // The server has counted the first half before the second is sent: the
  // body is read as it comes, not gathered first.
  const bytes = model(6 * MiB);
  const half = 3 * MiB;
  const uploadedSoFar = async () => (await log()).find((e) => e.method === 'PUT')?.bytes >= half;
  const uploaded = await put(putFileUrl, [bytes.subarray(0, half), () => waitFor('the first half', uploadedSoFar), bytes.subarray(half)]);
  assert.deepEqual(uploaded, { status: 201, type: undefined, text: '' });

  const enqueued = await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN });
  assert.equal(enqueued.status, 202, enqueued.text);
  assert.deepEqual(enqueued.json(), { importId, status: 'QUEUED' });
  const polled = await call('GET', `${BASE}/import/${importId}/status`, { token: 'web-token' });
  assert.deepEqual(polled.json(), { status: 'QUEUED' });

  const [record, ...others] = await imports();
  assert.deepEqual(others, []);
  const { headers, ...upload } = record.upload;
  assert.deepEqual(upload, { bytes: bytes.length, sha256: sha256(bytes) });
  assert.equal(headers['content-length'], String(bytes.length));
  assert.equal(headers.authorization, undefined);
  assert.equal(headers['content-type'], undefined);
  assert.deepEqual(
    { ...record, upload: null },
    {
      importId,
      projectId: 'p-1',
      fileName: 'Tower.rvt',
      view: '{3D} Level 2',
      status: 'QUEUED',
      putFileUrl,
      upload: null,
      tokens: [
        { step: 'create', token: TOKEN },
        { step: 'enqueue', token: TOKEN },
        { step: 'status', token: 'web-token' },
      ],
    },
  );
  const logged = (await log()).find((e) => e.method === 'PUT');
  assert.equal(logged.body, '');
  assert.equal(logged.bytes, bytes.length);
});

test('create refuses a missing credential or a body without the two strings', async () => {
  const cases = [
    ['no Authorization', { json: { fileName: 'a.rvt', view: 'v' } }, 401],
    ['an empty bearer token', { token: '', json: { fileName: 'a.rvt', view: 'v' } }, 401],
    ['no view', { token: TOKEN, json: { fileName: 'a.rvt' } }, 400],
    ['a view that is not text', { token: TOKEN, json: { fileName: 'a.rvt', view: 7 } }, 400],
    ['a body that is not JSON', { token: TOKEN, body: '{"fileName":', headers: { 'content-type': 'application/json' } }, 400],
    ['JSON sent as text', { token: TOKEN, body: '{"fileName":"a.rvt","view":"v"}', headers: { 'content-type': 'text/plain' } }, 415],
  ];
  for (const [what, options, status] of cases) {
    const answer = await call('POST', `${BASE}/project/p-1/import`, options);
    assert.equal(answer.status, status, what);
    assert.match(answer.type, /^application\/json/, what);
  }
  assert.deepEqual(await imports(), []);
});

test('an upload is refused without the signature handed out, and its body is still read', async () => {
  const { importId, putFileUrl } = (await createImport()).json();
  const bytes = model(2 * MiB);
  const forged = putFileUrl.replace(/sig=[^&]*/, 'sig=AAAA');
  const elsewhere = putFileUrl.replace(importId, '00000000-0000-4000-8000-000000000000');
  for (const url of [forged, elsewhere, putFileUrl.replace(/&sig=[^&]*/, '')]) {
    const answer = await put(url, [bytes]);
    assert.equal(answer.status, 403, url);
    assert.match(answer.text, /<Code>AuthenticationFailed<\/Code>/);
  }
  assert.equal((await imports())[0].upload, null);
  await waitFor('every refused body read', async () => (await log()).filter((e) => e.bytes === bytes.length).length === 3);

  // Nothing uploaded yet: the import cannot start.
  const early = await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN });
  assert.equal(early.status, 409);
});

test('enqueue and status need a credential and a known import; an import starts once', async () => {
  const { importId, putFileUrl } = (await createImport()).json();
  assert.equal((await put(putFileUrl, [Buffer.from('{}')])).status, 201);
  const unknown = '00000000-0000-4000-8000-000000000000';
  const cases = [
    ['enqueue without a credential', 'POST', `${BASE}/import/${importId}/enqueue`, undefined, 401],
    ['enqueue of an unknown import', 'POST', `${BASE}/import/${unknown}/enqueue`, TOKEN, 404],
    ['status without a credential', 'GET', `${BASE}/import/${importId}/status`, undefined, 401],
    ['status of an unknown import', 'GET', `${BASE}/import/${unknown}/status`, TOKEN, 404],
    ['status before the start', 'GET', `${BASE}/import/${importId}/status`, TOKEN, 200],
    ['the start', 'POST', `${BASE}/import/${importId}/enqueue`, TOKEN, 202],
    ['a second start', 'POST', `${BASE}/import/${importId}/enqueue`, TOKEN, 409],
  ];
  for (const [what, method, path, token, status] of cases) {
    const answer = await call(method, path, { token });
    assert.equal(answer.status, status, `${what}: ${answer.text}`);
    assert.match(answer.type, /^application\/json/, what);
    if (what === 'status before the start') assert.deepEqual(answer.json(), { status: 'CLIENT_UPLOAD' });
  }
});

test('fail makes the next request of a step answer as told, once', async () => {
  const page = '<html><body><h1>500 Internal Server Error</h1></body></html>';
  const fail = (body) => call('POST', '/__control/quevant/fail', { json: body });
  assert.equal((await fail({ step: 'create', status: 599, body: page, content_type: 'text/html' })).status, 200);
  const failed = await createImport();
  assert.deepEqual([failed.status, failed.type, failed.text], [599, 'text/html', page]);

  const { importId, putFileUrl } = (await createImport()).json();
  await fail({ step: 'upload', status: 500, body: { error: 'busy' } });
  const bytes = model(MiB);
  const refused = await put(putFileUrl, [bytes]);
  assert.deepEqual([refused.status, JSON.parse(refused.text)], [500, { error: 'busy' }]);
  assert.equal((await imports()).at(-1).upload, null, 'a failed upload stores nothing');
  assert.equal((await put(putFileUrl, [bytes])).status, 201);

  await fail({ step: 'enqueue', status: 503 });
  const busy = await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN });
  assert.deepEqual([busy.status, busy.text], [503, '']);
  assert.equal((await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN })).status, 202);

  for (const bad of [{ step: 'download', status: 500 }, { step: 'create' }, { step: 'create', status: 600 }]) {
    assert.equal((await fail(bad)).status, 400, JSON.stringify(bad));
  }
});
