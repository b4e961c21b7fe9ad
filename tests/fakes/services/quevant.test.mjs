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
// Every test starts from an empty service: the demo data set has a test of
// its own.
beforeEach(async () => {
  await call('POST', '/__control/reset');
  await call('POST', '/__control/quevant/clear');
});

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

// ---- the project service the web page uses ---------------------------------

const control = (path, json) => call('POST', `/__control/quevant${path}`, { json });
const service = (method, path, json, token = TOKEN) => call(method, `${BASE}${path}`, { token, json });
const project = async (id) => (await service('GET', `/project/${id}`)).json();

test('the project routes refuse what the service refuses', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A', gfa: 100 }] });
  const text = (body) => ({ token: TOKEN, body, headers: { 'content-type': 'text/plain' } });
  const cases = [
    ['list without a token', 'GET', '/project', {}, 401],
    ['record without a token', 'GET', '/project/p-a', {}, 401],
    ['imports without a token', 'GET', '/project/p-a/imports?page=1&pageSize=5', {}, 401],
    ['create without a token', 'POST', '/project', { json: { name: 'N', gfa: 10 } }, 401],
    ['update without a token', 'PUT', '/project/p-a', { json: { name: 'N' } }, 401],
    ['delete without a token', 'DELETE', '/project/p-a', {}, 401],
    ['create sent as text', 'POST', '/project', text('{"name":"N","gfa":10}'), 415],
    ['update sent as text', 'PUT', '/project/p-a', text('{"name":"N"}'), 415],
    ['create with broken JSON', 'POST', '/project', { token: TOKEN, body: '{"name":', headers: { 'content-type': 'application/json' } }, 400],
    ['create with a list', 'POST', '/project', { token: TOKEN, json: [] }, 400],
    ['create without a name', 'POST', '/project', { token: TOKEN, json: { gfa: 10 } }, 400],
    ['create with a blank name', 'POST', '/project', { token: TOKEN, json: { name: '   ', gfa: 10 } }, 400],
    ['create with 101 characters', 'POST', '/project', { token: TOKEN, json: { name: 'x'.repeat(101), gfa: 10 } }, 400],
    ['create with a size of 0', 'POST', '/project', { token: TOKEN, json: { name: 'N', gfa: 0 } }, 400],
    ['create with a size of 0.5', 'POST', '/project', { token: TOKEN, json: { name: 'N', gfa: 0.5 } }, 400],
    ['create with a size as text', 'POST', '/project', { token: TOKEN, json: { name: 'N', gfa: '10' } }, 400],
    ['create with another field', 'POST', '/project', { token: TOKEN, json: { name: 'N', gfa: 10, team: 't' } }, 400],
    ['update with another field', 'PUT', '/project/p-a', { token: TOKEN, json: { name: 'N', edited: 'x' } }, 400],
    ['update with a budget as text', 'PUT', '/project/p-a', { token: TOKEN, json: { budget: '5' } }, 400],
    ['update with a negative budget', 'PUT', '/project/p-a', { token: TOKEN, json: { budget: -1 } }, 400],
    ['update with a size of 0', 'PUT', '/project/p-a', { token: TOKEN, json: { gfa: 0 } }, 400],
    ['update with a name of 101 characters', 'PUT', '/project/p-a', { token: TOKEN, json: { name: 'x'.repeat(101) } }, 400],
    ['page 0', 'GET', '/project/p-a/imports?page=0&pageSize=5', { token: TOKEN }, 400],
    ['page as a word', 'GET', '/project/p-a/imports?page=one&pageSize=5', { token: TOKEN }, 400],
    ['a fractional page size', 'GET', '/project/p-a/imports?page=1&pageSize=2.5', { token: TOKEN }, 400],
    ['a page size of 101', 'GET', '/project/p-a/imports?page=1&pageSize=101', { token: TOKEN }, 400],
    ['an unknown record', 'GET', '/project/p-none', { token: TOKEN }, 404],
    ['an update of an unknown project', 'PUT', '/project/p-none', { token: TOKEN, json: { name: 'N' } }, 404],
    ['a delete of an unknown project', 'DELETE', '/project/p-none', { token: TOKEN }, 404],
    ['imports of an unknown project', 'GET', '/project/p-none/imports?page=1&pageSize=5', { token: TOKEN }, 404],
  ];
  for (const [what, method, path, options, status] of cases) {
    const answer = await call(method, `${BASE}${path}`, options);
    assert.equal(answer.status, status, `${what}: ${answer.text}`);
    assert.match(answer.type, /^application\/json/, what);
    if (status === 401) assert.equal(answer.json().error, 'unauthorized', what);
    else assert.equal(typeof answer.json().errors[0].errorMessage, 'string', what);
  }
  // Nothing refused changed anything.
  assert.deepEqual((await call('GET', '/__control/quevant/projects')).json(), [{ id: 'p-a', name: 'A', gfa: 100 }]);
});

test('a project is created, listed, updated and deleted', async () => {
  const before = Date.now();
  const created = await service('POST', '/project', { name: '  Harbour <b>Hall</b>  ', gfa: 1.5 });
  assert.equal(created.status, 200, created.text);
  assert.match(created.text, /^"p-[0-9a-f]+"$/, 'the id comes as a JSON string');
  const id = created.json();

  const listed = (await service('GET', '/project')).json();
  assert.equal(listed.length, 1);
  const record = listed[0];
  assert.deepEqual(record, await project(id));
  assert.equal(record.name, 'Harbour <b>Hall</b>');
  assert.ok(Date.parse(record.edited) >= before - 1000, record.edited);
  assert.deepEqual(
    [record.gfa, record.totalCarbon, record.hasRevitData, record.activeImports, record.budget, record.lastImportedStatus],
    [1.5, 0, false, [], null, null],
  );
  const name100 = 'é'.repeat(100);
  assert.equal((await service('POST', '/project', { name: name100, gfa: 1 })).status, 200, '100 characters are taken');

  const edited = record.edited;
  await new Promise((r) => setTimeout(r, 5));
  for (const body of [{ budget: 120000 }, { name: 'Renamed', gfa: 2000 }]) {
    const answer = await service('PUT', `/project/${id}`, body);
    assert.deepEqual([answer.status, answer.text], [204, ''], JSON.stringify(body));
  }
  let updated = await project(id);
  assert.deepEqual([updated.name, updated.gfa, updated.budget], ['Renamed', 2000, 120000]);
  assert.ok(updated.edited > edited, 'an update sets edited');
  assert.equal((await service('PUT', `/project/${id}`, { budget: null })).status, 204);
  updated = await project(id);
  assert.equal(updated.budget, null, 'a null budget removes it');

  const deleted = await service('DELETE', `/project/${id}`);
  assert.deepEqual([deleted.status, deleted.text], [204, '']);
  assert.equal((await service('GET', `/project/${id}`)).status, 404);
  assert.deepEqual((await service('GET', '/project')).json().map((p) => p.name), [name100]);
});

test('an exported import is listed on its project, newest first, and moved by the status control', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A', gfa: 1000, activeImports: [] }] });
  await control('/projects/p-a/imports', {
    imports: [
      { id: 'old-2', status: 'ERROR', createdAt: '2026-02-01T00:00:00Z' },
      { id: 'old-1', status: 'DONE', createdAt: '2026-01-01T00:00:00Z', carbon: 5 },
    ],
  });
  const { importId, putFileUrl } = (await createImport('p-a', { fileName: 'Tower.rvt', view: '{3D} North' })).json();
  assert.equal((await put(putFileUrl, [Buffer.from('{}')])).status, 201);
  assert.equal((await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN })).status, 202);

  const page = (await service('GET', '/project/p-a/imports?page=1&pageSize=5')).json();
  assert.deepEqual(page.meta, { page: 1, totalPages: 1 });
  assert.deepEqual(page.data.map((i) => [i.id, i.status]), [[importId, 'QUEUED'], ['old-2', 'ERROR'], ['old-1', 'DONE']]);
  const [listed] = page.data;
  assert.deepEqual([listed.originalFilename, listed.viewName], ['Tower.rvt', '{3D} North']);
  assert.ok(Date.parse(listed.createdAt) && Date.parse(listed.updatedAt) >= Date.parse(listed.createdAt));
  assert.deepEqual((await project('p-a')).activeImports.map((i) => [i.id, i.status]), [[importId, 'QUEUED']]);

  const status = async () => (await call('GET', `${BASE}/import/${importId}/status`, { token: TOKEN })).json().status;
  assert.equal((await control(`/imports/${importId}/status`, { status: 'PROJECT_IMPORT' })).status, 200);
  assert.equal(await status(), 'PROJECT_IMPORT');
  assert.deepEqual((await project('p-a')).activeImports.map((i) => i.status), ['PROJECT_IMPORT']);
  assert.equal((await project('p-a')).hasRevitData, undefined, 'nothing finished yet');

  await control(`/imports/${importId}/status`, { status: 'DONE', carbon: 250000, carbonGFA: 250, mappedObjects: 900, unmappedObjects: 12 });
  assert.equal(await status(), 'DONE');
  const done = await project('p-a');
  assert.deepEqual(
    [done.activeImports, done.lastImportedStatus, done.lastImportedFileName, done.lastImportedViewName, done.totalCarbon,
      done.totalCarbonGFA, done.mappedObjects, done.unmappedObjects, done.hasRevitData],
    [[], 'DONE', 'Tower.rvt', '{3D} North', 250000, 250, 900, 12, true],
  );
  assert.ok(Date.parse(done.edited));
  const first = (await service('GET', '/project/p-a/imports?page=1&pageSize=1')).json();
  assert.deepEqual(first.meta, { page: 1, totalPages: 3 });
  assert.deepEqual([first.data[0].status, first.data[0].carbon], ['DONE', 250000]);
  // The export's own view still sees its import, moved.
  assert.equal((await imports())[0].status, 'DONE');

  // A seeded import moves too, and an unknown one is a 404.
  await control('/imports/old-2/status', { status: 'ERROR' });
  assert.equal((await project('p-a')).lastImportedStatus, 'ERROR');
  assert.equal((await control('/imports/nope/status', { status: 'DONE' })).status, 404);
  assert.equal((await control(`/imports/${importId}/status`, { status: 'DONE', carbon: 'lots' })).status, 400);
});

test('the auto clock moves every enqueued import QUEUED -> PROJECT_IMPORT -> DONE by itself', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A', gfa: 800 }] });
  assert.equal((await control('/auto', { stepMs: 40 })).status, 200);
  const { importId, putFileUrl } = (await createImport('p-a')).json();
  await put(putFileUrl, [Buffer.from('{}')]);
  const seen = [];
  await call('POST', `${BASE}/import/${importId}/enqueue`, { token: TOKEN });
  await waitFor('DONE', async () => {
    const { status } = (await call('GET', `${BASE}/import/${importId}/status`, { token: TOKEN })).json();
    if (seen.at(-1) !== status) seen.push(status);
    return status === 'DONE';
  });
  assert.deepEqual(seen, ['QUEUED', 'PROJECT_IMPORT', 'DONE']);
  const done = await project('p-a');
  assert.equal(done.hasRevitData, true);
  assert.ok(done.totalCarbon > 0 && Math.abs(done.totalCarbonGFA - done.totalCarbon / 800) < 0.01, JSON.stringify(done));

  // Switched off (and after a reset) an import stays QUEUED.
  for (const off of [() => control('/auto', { stepMs: 0 }), () => call('POST', '/__control/reset')]) {
    await control('/auto', { stepMs: 30 });
    await off();
    const next = (await createImport('p-a')).json();
    await put(next.putFileUrl, [Buffer.from('{}')]);
    await call('POST', `${BASE}/import/${next.importId}/enqueue`, { token: TOKEN });
    await new Promise((r) => setTimeout(r, 120));
    assert.equal((await call('GET', `${BASE}/import/${next.importId}/status`, { token: TOKEN })).json().status, 'QUEUED');
  }
  for (const bad of [{}, { stepMs: -1 }, { stepMs: 1.5 }, { stepMs: '10' }]) {
    assert.equal((await control('/auto', bad)).status, 400, JSON.stringify(bad));
  }
});

test('imports are paged newest first with the page count', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A' }, { id: 'p-empty', name: 'E' }] });
  const seeded = Array.from({ length: 12 }, (_, i) => ({ id: `i-${12 - i}`, status: 'DONE' }));
  await control('/projects/p-a/imports', { imports: seeded });
  const page = async (id, query) => (await service('GET', `/project/${id}/imports${query}`)).json();
  const cases = [
    ['p-a', '?page=1&pageSize=5', ['i-12', 'i-11', 'i-10', 'i-9', 'i-8'], { page: 1, totalPages: 3 }],
    ['p-a', '?page=3&pageSize=5', ['i-2', 'i-1'], { page: 3, totalPages: 3 }],
    ['p-a', '?page=4&pageSize=5', [], { page: 4, totalPages: 3 }],
    ['p-a', '?page=2&pageSize=100', [], { page: 2, totalPages: 1 }],
    ['p-a', '', seeded.slice(0, 10).map((i) => i.id), { page: 1, totalPages: 2 }],
    ['p-empty', '?page=1&pageSize=5', [], { page: 1, totalPages: 1 }],
  ];
  for (const [id, query, ids, meta] of cases) {
    const answer = await page(id, query);
    assert.deepEqual([answer.data.map((i) => i.id), answer.meta], [ids, meta], `${id}${query}`);
  }
  // Seeding again replaces the list; seeding an unknown project is a 404.
  await control('/projects/p-a/imports', { imports: [{ id: 'only', status: 'QUEUED' }] });
  assert.deepEqual((await page('p-a', '?page=1&pageSize=5')).data.map((i) => i.id), ['only']);
  assert.equal((await call('GET', `${BASE}/import/i-3/status`, { token: TOKEN })).status, 404, 'a replaced import is gone');
  assert.equal((await control('/projects/p-none/imports', { imports: [] })).status, 404);
  for (const bad of [{ imports: [{ status: 'DONE' }] }, { imports: 'x' }, [], { imports: [{ id: 'a' }] }]) {
    assert.equal((await control('/projects/p-a/imports', bad)).status, 400, JSON.stringify(bad));
  }
  for (const bad of [{ projects: [{ name: 'no id' }] }, { projects: {} }, { projects: [{ id: '' }] }]) {
    assert.equal((await control('/projects', bad)).status, 400, JSON.stringify(bad));
  }
});

// ---- the breakdown of a synced model and its products -------------------------

const get = async (path) => {
  const answer = await service('GET', path);
  assert.equal(answer.status, 200, `${path}: ${answer.text}`);
  return answer.json();
};

// Every address of a picture or document anywhere in a record.
function addressesIn(value, out = []) {
  if (typeof value === 'string' && value.startsWith('http')) out.push(value);
  else if (value && typeof value === 'object') for (const v of Object.values(value)) addressesIn(v, out);
  return out;
}

test('an import reaching DONE gives its project a default breakdown scaled to the import, down to products', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A', gfa: 2000, dataSources: [] }] });
  await control('/projects/p-a/imports', { imports: [{ id: 'i-1', status: 'PROJECT_IMPORT' }] });
  assert.deepEqual(await get('/project/p-a/categories'), [], 'nothing before the sync');
  await control('/imports/i-1/status', { status: 'DONE', carbon: 800_000, carbonGFA: 400 });

  const categories = await get('/project/p-a/categories');
  assert.ok(categories.length >= 8, `${categories.length} categories`);
  const sum = (items) => items.reduce((n, i) => n + i.carbon, 0);
  assert.ok(Math.abs(sum(categories) - 800_000) < 1, `categories add up to the import: ${sum(categories)}`);
  const project = await get('/project/p-a');
  assert.ok(project.dataSources.length >= 2, 'the project gets its data sources');
  assert.ok(Math.abs(project.dataSources.reduce((n, s) => n + s.percentage, 0) - 1) < 0.01);

  const details = [];
  for (const category of categories) {
    assert.deepEqual(Object.keys(category).sort(), ['carbon', 'carbonGFA', 'dataSources', 'name', 'quantities']);
    assert.ok(Math.abs(category.carbonGFA - category.carbon / 2000) < 0.001, category.name);
    const types = await get(`/project/p-a/types?categoryName=${encodeURIComponent(category.name)}`);
    assert.ok(types.length >= 1, category.name);
    assert.ok(Math.abs(sum(types) - category.carbon) < 0.05, `${category.name}: types add up`);
    for (const type of types) {
      const instances = await get(`/project/p-a/instances?typeName=${encodeURIComponent(type.name)}`);
      assert.ok(instances.length >= 3, type.name);
      for (const instance of instances) {
        assert.equal(instance.name.split(':').length, 3, instance.name);
        assert.equal(instance.name.split(':')[1], type.name);
        details.push([instance, await get(`/project/p-a/instances/${instance.id}`)]);
      }
    }
  }
  const kinds = new Set(details.map(([, d]) => d.type));
  assert.deepEqual([...kinds].sort(), [0, 1], 'products and systems');
  const system = details.find(([, d]) => d.type === 1)[1];
  assert.ok(system.products.length >= 2 && system.name);

  // Every product matched is served, with every section; a variant where the
  // instance names one.
  const [withVariant, detail] = details.find(([i, d]) => i.variantIndex === 2 && d.type === 0);
  const base = await get(`/product/${detail.id}`);
  const variant = await get(`/product/${detail.id}?variantIndex=2`);
  assert.equal(variant.name, detail.name, `${withVariant.name} is matched to variant 2`);
  assert.notEqual(variant.name, base.name);
  for (const key of ['name', 'image', 'brandLogo', 'unit', 'climateImpact', 'datasource', 'material', 'description', 'technical', 'dimensions', 'documents', 'identifiers']) {
    assert.ok(variant[key] !== undefined && variant[key] !== null, key);
  }
  assert.ok(variant.material.breakdown.length > 0 && variant.material.recycled);
  assert.deepEqual(new Set(variant.technical.map((v) => v.type)), new Set(['number', 'string', 'array']));
  const ids = new Set(details.flatMap(([, d]) => (d.type === 0 ? [d.id] : d.products.map((p) => p.id))));
  for (const id of ids) assert.equal((await service('GET', `/product/${id}`)).status, 200, id);

  // Pictures and documents are served by the fake itself.
  const addresses = new Set(addressesIn([project, categories, details, variant, await get('/project/p-a/group')]));
  assert.ok(addresses.size >= 10);
  for (const address of addresses) {
    assert.ok(address.startsWith(app.baseUrl), address);
    const answer = await fetch(address);
    assert.equal(answer.status, 200, address);
    assert.match(answer.headers.get('content-type'), /^(image\/svg\+xml|application\/pdf|text\/html)/, address);
    await answer.arrayBuffer();
  }
  const groups = await get('/project/p-a/group');
  assert.ok(groups.length >= 4 && groups.every((g) => typeof g.amount === 'number' && typeof g.unit === 'string'));
});

test('a seeded breakdown and products are served as given and kept when an import finishes', async () => {
  await control('/projects', { projects: [{ id: 'p-a', name: 'A', gfa: 10 }] });
  const category = { name: '<b>Walls</b>', carbon: 5, carbonGFA: 0.5, quantities: [], dataSources: [] };
  const instance = { id: 'e 1', name: 'Fam:Type:<i>Wall</i>', floor: null, carbon: 5, carbonGFA: 0.5, amount: 1, unit: 'm²', variantIndex: 1 };
  assert.equal((await control('/projects/p-a/breakdown', {
    categories: [category], types: { '<b>Walls</b>': [{ ...category, name: 'Type/A?' }] }, instances: { 'Type/A?': [instance] },
    details: { 'e 1': { type: 0, id: 'prod/1', name: 'P', carbon: 5 } },
  })).status, 200);
  await control('/projects/p-a/breakdown', { groups: [{ name: 'G', carbon: 1, carbonGFA: 0.1, amount: 2, unit: 'kg', dataSources: [] }] });
  await control('/products', { products: { 'prod/1': { variants: [{ name: 'V0' }, { name: 'V1' }, { name: 'V2' }] }, plain: { name: 'Plain' } } });
  await control('/projects/p-a/imports', { imports: [{ id: 'i-1', status: 'QUEUED' }] });
  await control('/imports/i-1/status', { status: 'DONE' });

  assert.deepEqual(await get('/project/p-a/categories'), [category], 'a seeded breakdown is not replaced');
  assert.deepEqual((await get('/project/p-a/group')).map((g) => g.name), ['G'], 'parts seeded later are added');
  assert.deepEqual(await get(`/project/p-a/types?categoryName=${encodeURIComponent('<b>Walls</b>')}`), [{ ...category, name: 'Type/A?' }]);
  assert.deepEqual(await get(`/project/p-a/instances?typeName=${encodeURIComponent('Type/A?')}`), [instance]);
  assert.deepEqual(await get('/project/p-a/instances/e%201'), { type: 0, id: 'prod/1', name: 'P', carbon: 5 });
  const cases = [
    ['/project/p-a/types?categoryName=Roofs', 200, []],
    ['/project/p-a/instances?typeName=Nothing', 200, []],
    ['/project/p-a/types', 400],
    ['/project/p-a/instances?typeName=', 400],
    ['/project/p-a/instances/e%202', 404],
    ['/project/p-none/categories', 404],
    ['/project/p-none/group', 404],
    ['/project/p-none/instances/e%201', 404],
    ['/product/prod%2F1', 200, { name: 'V0' }],
    ['/product/prod%2F1?variantIndex=2', 200, { name: 'V2' }],
    ['/product/prod%2F1?variantIndex=0', 400],
    ['/product/prod%2F1?variantIndex=-1', 400],
    ['/product/prod%2F1?variantIndex=two', 400],
    ['/product/prod%2F1?variantIndex=3', 404],
    ['/product/plain', 200, { name: 'Plain' }],
    ['/product/plain?variantIndex=1', 404],
    ['/product/none', 404],
  ];
  for (const [path, status, body] of cases) {
    const answer = await service('GET', path);
    assert.equal(answer.status, status, `${path}: ${answer.text}`);
    if (body !== undefined) assert.deepEqual(answer.json(), body, path);
    if (status >= 400) assert.equal(typeof answer.json().errors[0].errorMessage, 'string', path);
  }
  for (const path of ['/project/p-a/categories', '/project/p-a/instances/e%201', '/product/plain']) {
    assert.equal((await call('GET', `${BASE}${path}`)).status, 401, path);
  }
  const bad = [
    ['/projects/p-none/breakdown', {}, 404],
    ['/projects/p-a/breakdown', { categories: {} }, 400],
    ['/projects/p-a/breakdown', { types: { Walls: {} } }, 400],
    ['/projects/p-a/breakdown', { details: { x: [] } }, 400],
    ['/projects/p-a/breakdown', { category: [] }, 400],
    ['/products', { products: [] }, 400],
    ['/products', { products: { x: { variants: [] } } }, 400],
  ];
  for (const [path, body, status] of bad) assert.equal((await control(path, body)).status, status, `${path} ${JSON.stringify(body)}`);

  // Deleting the project takes its breakdown.
  await service('DELETE', '/project/p-a');
  await control('/projects', { projects: [{ id: 'p-a', name: 'A again' }] });
  assert.deepEqual(await get('/project/p-a/categories'), []);
});

// ---- the demo data set of the local run ----------------------------------------

test('the demo data set is there after start and every reset, until cleared', async () => {
  const fresh = await startFakeServer({ port: 0 });
  const listOf = async (base) =>
    (await (await fetch(`${base}${BASE}/project`, { headers: { authorization: `Bearer ${TOKEN}` } })).json());
  try {
    const projects = await listOf(fresh.baseUrl);
    assert.ok(projects.length >= 3 && projects.length <= 4, `${projects.length} projects`);
    const teams = new Set(projects.map((p) => p.team ?? null));
    assert.ok(teams.has(null) && teams.size >= 3, 'private projects and two teams');
    const synced = projects.find((p) => p.lastImportedStatus === 'DONE' && p.hasRevitData);
    const running = projects.find((p) => p.activeImports?.some((i) => i.status === 'QUEUED' || i.status === 'PROJECT_IMPORT'));
    const failed = projects.find((p) => p.lastImportedStatus === 'ERROR');
    assert.ok(synced && running && failed, 'one synced, one running, one failed');

    const get = async (path) => (await fetch(`${fresh.baseUrl}${BASE}${path}`, { headers: { authorization: `Bearer ${TOKEN}` } })).json();
    const categories = await get(`/project/${synced.id}/categories`);
    assert.ok(categories.length >= 8, 'the synced one has a full breakdown');
    assert.ok(Math.abs(categories.reduce((n, c) => n + c.carbon, 0) - synced.totalCarbon) < 1);
    const history = await get(`/project/${synced.id}/imports?page=1&pageSize=5`);
    assert.ok(history.data.length >= 3 && history.data[0].status === 'DONE', 'and a few imports, the newest done');
    const [active] = running.activeImports;
    assert.equal((await get(`/import/${active.id}/status`)).status, active.status, 'the running import answers its poll');

    // Every picture is the fake's own.
    for (const address of addressesIn(projects)) {
      assert.ok(address.startsWith(fresh.baseUrl), address);
      const answer = await fetch(address);
      assert.deepEqual([answer.status, answer.headers.get('content-type')], [200, 'image/svg+xml'], address);
      assert.match(await answer.text(), /^<svg /);
    }

    // Changed and cleared, it comes back whole with a reset.
    await fetch(`${fresh.baseUrl}${BASE}/project/${synced.id}`, { method: 'DELETE', headers: { authorization: `Bearer ${TOKEN}` } });
    assert.equal((await listOf(fresh.baseUrl)).length, projects.length - 1);
    await fetch(`${fresh.baseUrl}/__control/reset`, { method: 'POST' });
    assert.deepEqual((await listOf(fresh.baseUrl)).map((p) => p.id), projects.map((p) => p.id));
    assert.equal((await fetch(`${fresh.baseUrl}/__control/quevant/clear`, { method: 'POST' })).status, 200);
    assert.deepEqual(await listOf(fresh.baseUrl), []);
    assert.equal((await fetch(`${fresh.baseUrl}${BASE}/product/qp-concrete`, { headers: { authorization: `Bearer ${TOKEN}` } })).status, 404);
  } finally {
    await fresh.close();
  }
});
