// The fake library upload-job service over real sockets: the listing, the
// SAS-checked blob downloads, the gate cancellation tests rely on, the strict
// recording of multipart record posts, refusals, and reset.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';
import { generatedByte } from './downloads.mjs';

const TOKEN = 'eyJhbGciOi.J9-x_y+/z=';
// Ids the program has to encode as one path segment each.
const LIBRARY = 'lib 1/ä';
const JOB = 'job?#1';
const enc = encodeURIComponent;
const listPath = (library = LIBRARY, job = JOB) => `/libraries/${enc(library)}/jobs/${enc(job)}/files`;
const recordPath = (fileId, kind, library = LIBRARY) => `/libraries/${enc(library)}/files/${enc(fileId)}/${kind}`;
// Bytes that are not UTF-8 and hold CRLF and dashes, as an image would.
const BINARY = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x2d, 0x2d, 0x1a, 0x0a, 0xff, 0x00, 0xfe]);

let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(() => call('POST', '/__control/reset'));

async function call(method, path, { token, json, body, headers = {}, signal } = {}) {
  const h = { ...headers };
  if (token !== undefined) h.authorization = `Bearer ${token}`;
  if (json !== undefined) h['content-type'] = 'application/json';
  const url = path.startsWith('http') ? path : app.baseUrl + path;
  const res = await fetch(url, { method, headers: h, body: json !== undefined ? JSON.stringify(json) : body, signal });
  const bytes = Buffer.from(await res.arrayBuffer());
  const text = bytes.toString('utf8');
  return { status: res.status, type: res.headers.get('content-type'), bytes, text, json: () => JSON.parse(text) };
}

const control = async (method, path, json) => (await call(method, `/__control/library/${path}`, { json })).json();
const seed = async (job) => (await call('POST', '/__control/library/jobs', { json: { library_id: LIBRARY, job_id: JOB, ...job } })).json();
const records = () => control('GET', 'records');
const blobRequests = () => control('GET', 'blob-requests');
const waiting = async (job = JOB) => (await control('GET', `gate?job_id=${enc(job)}`)).waiting;

// A multipart body the way the program writes one: each part a
// Content-Disposition line, an empty line and the bytes.
function form(boundary, parts) {
  const pieces = [];
  for (const { name, filename, value } of parts) {
    const file = filename === undefined ? '' : `; filename="${filename}"`;
    pieces.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"${file}\r\n\r\n`));
    pieces.push(Buffer.isBuffer(value) ? value : Buffer.from(value));
    pieces.push(Buffer.from('\r\n'));
  }
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(pieces);
}

// `token: undefined` sends no Authorization at all.
const post = (fileId, kind, body, { type = 'multipart/form-data; boundary=b0undary', ...options } = {}) =>
  call('POST', recordPath(fileId, kind), { token: 'token' in options ? options.token : TOKEN, body, headers: { 'content-type': type } });
const simpleForm = () => form('b0undary', [{ name: 'category', value: 'Doors' }]);

async function waitFor(what, check) {
  for (let i = 0; i < 500; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`never saw ${what}`);
}

test('the listing answers the seeded files in order, for a bearer and the job\'s own library', async () => {
  const seeded = await seed({
    files: [
      { file_id: 'f/2 ü', file_name: 'Oak Chair.rfa', text: 'x' },
      { file_id: 'f-1', file_name: 'Sheet.pdf', missing: true },
    ],
  });
  const listed = await call('GET', listPath(), { token: TOKEN });
  assert.equal(listed.status, 200, listed.text);
  assert.match(listed.type, /^application\/json/);
  assert.deepEqual(listed.json(), seeded.files);
  assert.deepEqual(listed.json().map((f) => [f.file_id, f.file_name]), [['f/2 ü', 'Oak Chair.rfa'], ['f-1', 'Sheet.pdf']]);
  const url = new URL(seeded.files[0].blob_sas_uri);
  assert.equal(url.origin + url.pathname, `${app.baseUrl}/library-blobs/${enc(JOB)}/${enc('f/2 ü')}`);
  assert.match(url.search, /^\?sv=[^&]+&sr=b&sp=r&se=[^&]+&sig=[^&]*%[0-9A-F]{2}/);

  const cases = [
    ['no Authorization', listPath(), undefined, 401],
    ['an empty bearer token', listPath(), '', 401],
    ['an unknown job', listPath(LIBRARY, 'job-2'), TOKEN, 404],
    ['the job under another library', listPath('lib-2'), TOKEN, 404],
  ];
  for (const [what, path, token, status] of cases) {
    const answer = await call('GET', path, { token });
    assert.equal(answer.status, status, what);
    assert.equal(typeof answer.json().error, 'string', what);
  }

  // A raw listing is answered exactly, with its status.
  for (const [raw, status] of [['[{"file_id":"a","file_id":"b"}]', undefined], ['<html>down</html>', 502]]) {
    await seed({ raw, status });
    const answer = await call('GET', listPath(), { token: TOKEN });
    assert.deepEqual([answer.status, answer.text], [status ?? 200, raw]);
  }
});

test('seeding refuses jobs it could not serve', async () => {
  const cases = [
    { job_id: '..' },
    { job_id: '' },
    { files: [{ file_id: 'a', file_name: 'a' }, { file_id: 'a', file_name: 'b' }] },
    { files: [{ file_id: 'a', file_name: 'a', text: 'x', size: 3 }] },
    { files: [{ file_id: 'a', file_name: 'a', base64: 'not base64!' }] },
    { files: [{ file_id: 'a', file_name: 'a', size: -1 }] },
    { files: [{ file_id: 'a', file_name: 'a', endless: true, size: 3 }] },
    { files: [{ file_id: 'a', file_name: 'a', endless: false }] },
    { files: [{ file_id: 'a', file_name: 'a', listed_size: '3' }] },
    { files: [{ file_id: 'a', file_name: 'a', listed_size: 1.5 }] },
    { files: [{ file_id: 'a' }] },
    { files: [], status: 500 },
  ];
  for (const job of cases) {
    const answer = await call('POST', '/__control/library/jobs', { json: { library_id: LIBRARY, job_id: JOB, ...job } });
    assert.equal(answer.status, 400, JSON.stringify(job));
  }
  assert.equal((await call('GET', listPath(), { token: TOKEN })).status, 404);
});

test('blob downloads answer the seeded bytes for the signature handed out, and are recorded', async () => {
  const size = 3 * 1024 * 1024 + 5;
  const { files } = await seed({
    files: [
      { file_id: 'text', file_name: 'a.rfa', text: 'RFA family ✓' },
      { file_id: 'binary', file_name: 'b.png', base64: BINARY.toString('base64') },
      { file_id: 'generated', file_name: 'c.rvt', size },
      { file_id: 'empty', file_name: 'd.rfa' },
      { file_id: 'gone', file_name: 'e.pdf', missing: true },
    ],
  });
  const [text, binary, generated, empty, gone] = files.map((f) => f.blob_sas_uri);
  const expected = Buffer.alloc(size);
  for (let i = 0; i < size; i++) expected[i] = generatedByte(i);

  const cases = [
    ['text', text, 200, Buffer.from('RFA family ✓')],
    ['binary', binary, 200, BINARY],
    ['generated', generated, 200, expected],
    ['empty', empty, 200, Buffer.alloc(0)],
    ['a missing file', gone, 404, /<Code>BlobNotFound<\/Code>/],
    ['a forged signature', text.replace(/sig=[^&]*/, 'sig=AAAA'), 403, /<Code>AuthenticationFailed<\/Code>/],
    ['no signature', text.replace(/&sig=[^&]*/, ''), 403, /<Code>AuthenticationFailed<\/Code>/],
    ['the signature decoded', text.replace(/sig=[^&]*/, (s) => decodeURIComponent(s)), 403, /AuthenticationFailed/],
    ['another file\'s signature', binary.replace(/sig=[^&]*/, /sig=[^&]*/.exec(text)[0]), 403, /AuthenticationFailed/],
    ['an unknown job', text.replace(enc(JOB), 'job-2'), 403, /AuthenticationFailed/],
  ];
  for (const [what, url, status, want] of cases) {
    const answer = await call('GET', url);
    assert.equal(answer.status, status, what);
    if (Buffer.isBuffer(want)) {
      assert.equal(answer.type, 'application/octet-stream', what);
      assert.ok(answer.bytes.equals(want), what);
    } else {
      assert.equal(answer.type, 'application/xml', what);
      assert.match(answer.text, want, what);
    }
  }

  // A bearer token does not matter to blob storage, but it is noticed.
  assert.equal((await call('GET', text, { token: TOKEN })).status, 200);
  const idsOf = (url) => new URL(url).pathname.split('/').slice(2).map(decodeURIComponent);
  const seen = await blobRequests();
  assert.deepEqual(
    seen.map((r) => [r.seq, r.job_id, r.file_id, r.authorization_sent, r.status]),
    [...cases.map(([, url, status]) => [...idsOf(url), false, status]), [JOB, 'text', true, 200]].map((row, i) => [i + 1, ...row]),
  );
});

test('a listed size is listed as given, and an endless blob streams without a length until the client leaves', async () => {
  const { files } = await seed({
    files: [
      { file_id: 'listed', file_name: 'a.rfa', text: 'abc', listed_size: 2 },
      { file_id: 'endless', file_name: 'b.pdf', endless: true },
    ],
  });
  const listed = (await call('GET', listPath(), { token: TOKEN })).json();
  assert.deepEqual(listed.map((f) => [f.file_id, f.file_size]), [['listed', 2], ['endless', undefined]]);
  assert.ok(!('file_size' in listed[1]));
  assert.equal((await call('GET', files[0].blob_sas_uri)).text, 'abc', 'the blob is what was seeded');

  // Far more than any seeded body, without a length; the server stops once
  // the client has gone.
  const aborter = new AbortController();
  const res = await fetch(files[1].blob_sas_uri, { signal: aborter.signal });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-length'), null);
  const reader = res.body.getReader();
  let received = 0;
  let expected = Buffer.alloc(0);
  while (received < 64 * 1024 * 1024) {
    const { value } = await reader.read();
    if (received < 4096) expected = Buffer.concat([expected, Buffer.from(value)]);
    received += value.length;
  }
  for (let i = 0; i < 4096; i++) assert.equal(expected[i], generatedByte(i), `byte ${i}`);
  aborter.abort();
  await assert.rejects(reader.read());
  // The server is still serving.
  assert.equal((await call('GET', files[0].blob_sas_uri)).status, 200);
});

test('a gated job holds its downloads until released; one given up on stops waiting', async () => {
  const { files } = await seed({ files: [{ file_id: 'a', file_name: 'a.rfa', text: 'AAA' }] });
  const url = files[0].blob_sas_uri;
  await call('POST', '/__control/library/jobs', {
    json: { library_id: LIBRARY, job_id: 'other', files: [{ file_id: 'b', file_name: 'b.rfa', text: 'B' }] },
  });
  const other = (await call('GET', listPath(LIBRARY, 'other'), { token: TOKEN })).json()[0].blob_sas_uri;

  assert.deepEqual(await control('POST', 'gate', { job_id: JOB }), { ok: true });
  const kept = call('GET', url);
  const abort = new AbortController();
  const givenUp = call('GET', url, { signal: abort.signal });
  await waitFor('two held downloads', async () => (await waiting()) === 2);
  assert.equal((await call('GET', other)).status, 200, 'another job is not held');

  abort.abort();
  await assert.rejects(givenUp);
  await waitFor('the given-up download gone', async () => (await waiting()) === 1);

  assert.deepEqual(await control('POST', 'release', { job_id: JOB }), { ok: true, released: 1 });
  const answer = await kept;
  assert.deepEqual([answer.status, answer.text], [200, 'AAA']);
  assert.equal(await waiting(), 0);
  assert.equal((await call('GET', url)).status, 200, 'released means no longer gated');
  const statuses = (await blobRequests()).filter((r) => r.file_id === 'a').map((r) => r.status);
  assert.deepEqual(statuses.sort(), [200, 200, null], 'the given-up download was never answered');

  // Reset closes what is still held.
  await control('POST', 'gate', { job_id: JOB });
  const dropped = call('GET', url);
  await waitFor('a held download', async () => (await waiting()) === 1);
  await call('POST', '/__control/reset');
  await assert.rejects(dropped);
  assert.equal(await waiting(), 0);
});

test('a record post is kept part by part: name, filename, header lines and exact bytes', async () => {
  const boundary = '----vd-7MA4YWxkTrZu0gW';
  const body = form(boundary, [
    { name: 'parameters', value: '{"Width":"900 mm"}' },
    { name: 'category', value: 'Möbel' },
    { name: 'image', filename: '_', value: BINARY },
    { name: 'preview', filename: '_', value: Buffer.alloc(0) },
  ]);
  const type = `multipart/form-data; boundary=${boundary}`;
  const answer = await post('f/1 ü', 'revitfamily', body, { type });
  assert.deepEqual([answer.status, answer.json()], [200, { id: 'f/1 ü' }]);

  const part = (name, filename, bytes, text) => ({
    name,
    filename,
    headers: [`Content-Disposition: form-data; name="${name}"${filename === null ? '' : `; filename="${filename}"`}`],
    text,
    base64: bytes.toString('base64'),
  });
  assert.deepEqual(await records(), [
    {
      seq: 1,
      library_id: LIBRARY,
      file_id: 'f/1 ü',
      kind: 'revitfamily',
      authorization: `Bearer ${TOKEN}`,
      content_type: type,
      status: 200,
      parts: [
        part('parameters', null, Buffer.from('{"Width":"900 mm"}'), '{"Width":"900 mm"}'),
        part('category', null, Buffer.from('Möbel'), 'Möbel'),
        part('image', '_', BINARY, null),
        part('preview', '_', Buffer.alloc(0), ''),
      ],
      error: null,
      body_base64: body.toString('base64'),
    },
  ]);
});

test('record posts: strict multipart, a bearer and a known kind, or a refusal that is still recorded', async () => {
  const cd = 'Content-Disposition: form-data; name="category"';
  const raw = (text) => Buffer.from(text);
  const cases = [
    // what, body, options, status
    ['a quoted boundary, no CRLF after the end', raw(`--b b\r\n${cd}\r\n\r\nDoors\r\n--b b--`), { type: 'multipart/form-data; boundary="b b"' }, 200],
    ['an escaped quote in a filename', raw(`--b0undary\r\n${cd}; filename="a\\"b"\r\n\r\nx\r\n--b0undary--\r\n`), {}, 200],
    ['two headers in a part', raw(`--b0undary\r\n${cd}\r\nX-Extra: 1\r\n\r\nx\r\n--b0undary--\r\n`), {}, 200],
    ['not multipart', simpleForm(), { type: 'application/json' }, 400],
    ['no boundary parameter', simpleForm(), { type: 'multipart/form-data' }, 400],
    ['another boundary', simpleForm(), { type: 'multipart/form-data; boundary=other' }, 400],
    ['a preamble', raw(`\r\n--b0undary\r\n${cd}\r\n\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['LF line ends', raw(`--b0undary\n${cd}\n\nx\n--b0undary--\n`), {}, 400],
    ['no closing boundary', raw(`--b0undary\r\n${cd}\r\n\r\nx\r\n--b0undary\r\n`), {}, 400],
    ['a cut-off part', raw(`--b0undary\r\n${cd}\r\n\r\nx`), {}, 400],
    ['bytes after the end', raw(`--b0undary\r\n${cd}\r\n\r\nx\r\n--b0undary--\r\njunk`), {}, 400],
    ['no parts', raw('--b0undary--\r\n'), {}, 400],
    ['padding after a boundary', raw(`--b0undary \r\n${cd}\r\n\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['no empty line after the headers', raw(`--b0undary\r\n${cd}\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['no Content-Disposition', raw('--b0undary\r\nX-Name: category\r\n\r\nx\r\n--b0undary--\r\n'), {}, 400],
    ['two Content-Dispositions', raw(`--b0undary\r\n${cd}\r\n${cd}\r\n\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['a disposition other than form-data', raw('--b0undary\r\nContent-Disposition: attachment; name="a"\r\n\r\nx\r\n--b0undary--\r\n'), {}, 400],
    ['no name', raw('--b0undary\r\nContent-Disposition: form-data; filename="_"\r\n\r\nx\r\n--b0undary--\r\n'), {}, 400],
    ['filename*', raw(`--b0undary\r\n${cd}; filename*=UTF-8''a\r\n\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['an unclosed quote', raw('--b0undary\r\nContent-Disposition: form-data; name="a\r\n\r\nx\r\n--b0undary--\r\n'), {}, 400],
    ['a folded header', raw(`--b0undary\r\n${cd};\r\n filename="_"\r\n\r\nx\r\n--b0undary--\r\n`), {}, 400],
    ['no Authorization', simpleForm(), { token: undefined }, 401],
    ['an empty bearer token', simpleForm(), { token: '' }, 401],
  ];
  for (const [what, body, options, status] of cases) {
    const answer = await post('f-1', 'pdf', body, options);
    assert.equal(answer.status, status, `${what}: ${answer.text}`);
  }
  assert.equal((await post('f-1', 'image', simpleForm())).status, 404, 'an unknown kind');

  const kept = await records();
  assert.deepEqual(kept.map((r) => r.status), [...cases.map((c) => c[3]), 404]);
  for (const [i, [what, body, , status]] of cases.entries()) {
    assert.equal(kept[i].body_base64, body.toString('base64'), what);
    assert.equal(kept[i].parts === null, status === 400, what);
    assert.equal(typeof kept[i].error, status === 400 ? 'string' : 'object', what);
  }
  assert.deepEqual(kept[0].parts.map((p) => [p.name, p.filename, p.text]), [['category', null, 'Doors']]);
  assert.equal(kept[1].parts[0].filename, 'a"b');
  assert.deepEqual(kept[2].parts[0].headers, [cd, 'X-Extra: 1']);
  assert.equal(kept.at(-3).authorization, null);
});

test('refuse makes matching record posts answer its status, and they are still recorded', async () => {
  const page = '<html><body><h1>500 Internal Server Error</h1></body></html>';
  const refuse = (body) => call('POST', '/__control/library/refuse', { json: body });
  assert.equal((await refuse({ kind: 'pdf', status: 500, body: page, content_type: 'text/html', times: 1 })).status, 200);
  assert.equal((await refuse({ file_id: 'f-2', status: 503 })).status, 200);
  assert.equal((await refuse({ kind: 'material', file_id: 'f-3', status: 409, body: { error: 'exists' } })).status, 200);

  const cases = [
    ['pdf', 'f-1', 500, 'text/html', page],
    ['pdf', 'f-1', 200, /^application\/json/, '{"id":"f-1"}'],
    ['material', 'f-2', 503, null, ''],
    ['revitproject', 'f-2', 503, null, ''],
    ['material', 'f-3', 409, /^application\/json/, '{"error":"exists"}'],
    ['revittemplate', 'f-3', 200, /^application\/json/, '{"id":"f-3"}'],
  ];
  for (const [kind, fileId, status, type, text] of cases) {
    const answer = await post(fileId, kind, simpleForm());
    const what = `${kind} ${fileId}`;
    assert.deepEqual([answer.status, answer.text], [status, text], what);
    if (type === null) assert.equal(answer.type, null, what);
    else if (typeof type === 'string') assert.equal(answer.type, type, what);
    else assert.match(answer.type, type, what);
  }
  const kept = await records();
  assert.deepEqual(kept.map((r) => [r.kind, r.file_id, r.status]), cases.map(([kind, fileId, status]) => [kind, fileId, status]));
  assert.ok(kept.every((r) => r.parts?.length === 1));

  for (const bad of [{}, { status: 600 }, { kind: 'image', status: 500 }, { status: 500, content_type: 'text/html' }, { status: 500, times: 0 }]) {
    assert.equal((await refuse(bad)).status, 400, JSON.stringify(bad));
  }
});

test('generic rules reach these routes: an HTML 500 answers instead, a hold stays silent', async () => {
  const { files } = await seed({ files: [{ file_id: 'a', file_name: 'a.rfa', text: 'A' }] });
  const page = '<html><body><h1>500 Internal Server Error</h1></body></html>';
  const rule = (json) => call('POST', '/__control/rules', { json });
  const blobPath = new URL(files[0].blob_sas_uri).pathname;
  const cases = [
    ['the listing', () => call('GET', listPath(), { token: TOKEN }), listPath()],
    ['a blob download', () => call('GET', files[0].blob_sas_uri), blobPath],
    ['a record post', () => post('a', 'pdf', simpleForm()), recordPath('a', 'pdf')],
  ];
  for (const [what, send, path] of cases) {
    assert.equal((await rule({ path, status: 500, body: page, content_type: 'text/html', times: 1 })).status, 200);
    const answer = await send();
    assert.deepEqual([answer.status, answer.type, answer.text], [500, 'text/html', page], what);

    // Held: never answered; reset closes the connection.
    await rule({ path, hold: true, times: 1 });
    const silent = send();
    await waitFor(`${what} held`, async () => (await call('GET', '/__control/log')).json().some((e) => e.path.startsWith(path)));
    await call('POST', '/__control/reset');
    await assert.rejects(silent, what);
    await seed({ files: [{ file_id: 'a', file_name: 'a.rfa', text: 'A' }] });
    files[0] = (await call('GET', listPath(), { token: TOKEN })).json()[0];
  }
  // Rules answer before the service: nothing reached it.
  assert.deepEqual(await records(), []);
  assert.deepEqual(await blobRequests(), []);
});

test('reset forgets jobs, gates, refusals, records and downloads', async () => {
  const job = { files: [{ file_id: 'a', file_name: 'a.rfa', text: 'A' }] };
  const { files } = await seed(job);
  assert.equal((await call('GET', files[0].blob_sas_uri)).status, 200);
  await control('POST', 'gate', { job_id: JOB });
  await control('POST', 'refuse', { status: 500 });
  assert.equal((await post('a', 'pdf', simpleForm())).status, 500);

  await call('POST', '/__control/reset');
  assert.equal((await call('GET', listPath(), { token: TOKEN })).status, 404);
  assert.deepEqual(await records(), []);
  assert.deepEqual(await blobRequests(), []);

  const again = await seed(job);
  assert.equal((await call('GET', again.files[0].blob_sas_uri)).status, 200, 'no longer gated');
  assert.equal((await call('GET', files[0].blob_sas_uri)).status, 403, 'the old signature is void');
  assert.equal((await post('a', 'pdf', simpleForm())).status, 200, 'no longer refused');
  assert.deepEqual((await blobRequests()).map((r) => r.seq), [1, 2], 'the arrival count starts again');
});
