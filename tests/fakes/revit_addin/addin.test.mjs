// Drives main.mjs through its standard input and output against a bare ws
// server, checking what the program's add-in server would see.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { WebSocketServer } from 'ws';

const GUID = {
  enqueue: '7c49559a-4bb6-4a74-8da5-60df2351acce',
  process: '3696b7ff-26c1-4270-9d42-a4b6c7df9463',
  cancel: '7323e701-1156-4ce7-9f51-610afa2b5d08',
  load: 'f8966c51-5271-47eb-bf37-8eb66d48a26b',
  export: '226f0ef8-fb47-4d70-95ab-7f4b8b49b05f',
  progress: 'bd071504-bc41-4ef0-a5eb-64c916503ceb',
  exportReport: '4c372e03-c33c-4e44-93f4-40e44576aac2',
  documentState: 'c46c5d83-e3ed-4f18-b538-546793c9fa15',
  parseResult: '7f954313-7209-40f4-b0c8-58c548375c61',
};

const request = (id, type, payload) =>
  JSON.stringify({ id, message_type_id: type, payload: payload === null ? null : JSON.stringify(payload) });

// Calls `check` on every item already there and every later one until it
// returns something; rejects after `ms`.
function waitIn(list, waiters, check, what, ms = 5000) {
  const found = list.find(check);
  if (found) return Promise.resolve(found);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`timed out waiting for ${what}; seen: ${JSON.stringify(list)}`)),
      ms,
    );
    waiters.push((item) => {
      if (!check(item)) return false;
      clearTimeout(timer);
      resolve(item);
      return true;
    });
  });
}

function feed(list, waiters, item) {
  list.push(item);
  for (let i = waiters.length - 1; i >= 0; i--) if (waiters[i](item)) waiters.splice(i, 1);
}

// The bare server: every upgrade on /ws is accepted unless `refuse` is set.
class Server {
  constructor() {
    this.connections = [];
    this.waiters = [];
    this.refuse = null;
    this.wss = new WebSocketServer({ noServer: true });
    this.http = createServer((req, res) => res.writeHead(404).end());
    this.http.on('upgrade', (req, socket, head) => {
      if (this.refuse) {
        socket.end(`HTTP/1.1 ${this.refuse}\r\nContent-Length: 7\r\nConnection: close\r\n\r\nrefused`);
        return;
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => {
        const conn = { ws, req, frames: [], waiters: [], closed: null };
        ws.on('message', (data, isBinary) => feed(conn.frames, conn.waiters, isBinary ? data : data.toString()));
        ws.on('close', (code, reason) => {
          conn.closed = { code, reason: reason.toString() };
          feed(conn.frames, conn.waiters, conn.closed);
        });
        feed(this.connections, this.waiters, conn);
      });
    });
  }
  listen() {
    return new Promise((r) =>
      this.http.listen(0, '127.0.0.1', () => r(`ws://127.0.0.1:${this.http.address().port}/ws`)),
    );
  }
  connection(n) {
    return waitIn(this.connections, this.waiters, (c) => this.connections.indexOf(c) === n, `connection ${n}`);
  }
  close() {
    for (const c of this.connections) c.ws.terminate();
    this.http.close();
  }
}

const frame = (conn, check, what) => waitIn(conn.frames, conn.waiters, check, what);
const ofType = (type) => (f) => typeof f === 'string' && JSON.parse(f).message_type_id === type;
const framesOf = (conn, type) => conn.frames.filter(ofType(type)).map((f) => JSON.parse(f));
const payloadOf = (f) => JSON.parse(JSON.parse(f).payload);

// The program under test: main.mjs with its line protocol.
class Peer {
  constructor() {
    this.events = [];
    this.waiters = [];
    this.seq = 0;
    this.child = spawn(process.execPath, [new URL('./main.mjs', import.meta.url).pathname], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    createInterface({ input: this.child.stdout }).on('line', (l) => feed(this.events, this.waiters, JSON.parse(l)));
  }
  waitFor(check, what) {
    return waitIn(this.events, this.waiters, check, what);
  }
  async cmd(c) {
    const seq = ++this.seq;
    this.child.stdin.write(`${JSON.stringify({ ...c, seq })}\n`);
    const ack = await this.waitFor((e) => e.seq === seq, `the answer to ${c.cmd}`);
    if (ack.event === 'error') throw new Error(ack.message);
    return ack;
  }
  stop() {
    this.child.stdin.end();
  }
}

let server;
let url;
let peer;
let dir;

before(async () => {
  server = new Server();
  url = await server.listen();
  peer = new Peer();
  await peer.waitFor((e) => e.event === 'ready', 'ready');
  dir = mkdtempSync(join(tmpdir(), 'vd-addin-test-'));
});

after(() => {
  peer.stop();
  server.close();
  rmSync(dir, { recursive: true, force: true });
});

let connections = 0;
async function connect(name, extra = {}) {
  await peer.cmd({ cmd: 'connect', name, url, ...extra });
  const event = await peer.waitFor((e) => e.name === name && /^connect/.test(e.event), `${name} connecting`);
  assert.equal(event.event, 'connected', JSON.stringify(event));
  return server.connection(connections++);
}

test('upgrade headers are sent as given, then the document state', async () => {
  const conn = await connect('headers', {
    headers: { 'x-revit-version': '2025', 'x-revit-language': { hex: '32c8' }, 'x-revit-version-build': ['a', 'b'] },
  });
  const raw = conn.req.rawHeaders;
  const values = (name) => raw.filter((_, i) => i % 2 === 1 && raw[i - 1].toLowerCase() === name);
  assert.deepEqual(values('x-revit-version'), ['2025']);
  assert.deepEqual(Buffer.from(values('x-revit-language')[0], 'latin1'), Buffer.from([0x32, 0xc8]));
  assert.deepEqual(values('x-revit-version-build'), ['a', 'b']);
  assert.equal(conn.req.headers['sec-websocket-extensions'], undefined);

  const first = await frame(conn, () => true, 'a first frame');
  assert.deepEqual(Object.keys(JSON.parse(first)), ['id', 'message_type_id', 'payload']);
  assert.equal(JSON.parse(first).message_type_id, GUID.documentState);
  assert.equal(typeof JSON.parse(first).payload, 'string');
  assert.deepEqual(payloadOf(first), {
    active_document: 'Office Tower.rvt',
    views: [
      { id: 254193, name: '{3D}' },
      { id: 311020, name: 'Level 1' },
    ],
  });

  // No headers and no report: the first frame is the one asked for.
  const quiet = await connect('quiet', { headers: {}, behaviour: { report_document_on_connect: false } });
  assert.equal(quiet.req.rawHeaders.filter((h) => /^x-revit/i.test(h)).length, 0);
  await peer.cmd({ cmd: 'send', name: 'quiet', text: 'first' });
  assert.equal(await frame(quiet, () => true, 'a frame'), 'first');
});

test('a family load is answered with progress for its id, or fails', async () => {
  const conn = await connect('load');
  const family = join(dir, 'Chair.rfa');
  writeFileSync(family, 'rfa');
  const load = (id, file_path) => conn.ws.send(request(id, GUID.load, { id, file_path, types: ['A'] }));
  const progressOf = async (id, count) => {
    await frame(conn, () => framesOf(conn, GUID.progress).filter((f) => f.id === id).length === count, id);
    return framesOf(conn, GUID.progress)
      .filter((f) => f.id === id)
      .map((f) => JSON.parse(f.payload).command_progress);
  };

  load('ok', family);
  assert.deepEqual(await progressOf('ok', 4), ['Received', 'RaisedEvent', 'ProcessingEvent', 'Succeeded']);
  const seen = await peer.waitFor((e) => e.event === 'request' && e.id === 'ok', 'the request event');
  assert.deepEqual(seen.payload, { id: 'ok', file_path: family, types: ['A'] });
  assert.equal(seen.problems, undefined);

  load('missing', join(dir, 'absent.rfa'));
  assert.deepEqual((await progressOf('missing', 4)).at(-1), 'FailedLoadFamily');

  await peer.cmd({ cmd: 'behaviour', name: 'load', load_family_result: 'FailedNoDocument' });
  load('nodoc', family);
  assert.deepEqual(await progressOf('nodoc', 2), ['Received', 'FailedNoDocument']);
});

test('family parsing sends one result per file and stops on cancel', async () => {
  const conn = await connect('parse', { behaviour: { parse_failures: { f2: { exception_type: 'E', message: 'm' } } } });
  const files = ['f1', 'f2', 'f3'].map((file_id) => {
    const file_path = join(dir, `${file_id}.rfa`);
    writeFileSync(file_path, 'rfa');
    return { file_id, file_path, type_catalog_file_id: file_id === 'f1' ? 'tc1' : null };
  });
  conn.ws.send(request('r1', GUID.enqueue, { space_id: 's', job_id: 'j1', files }));
  conn.ws.send(request('r1', GUID.process, null));
  await frame(conn, () => framesOf(conn, GUID.parseResult).length === 3, 'three results');
  const results = framesOf(conn, GUID.parseResult).map((f) => JSON.parse(f.payload));
  assert.deepEqual(
    results.map((r) => [
      r.space_id,
      r.job_id,
      r.file_id,
      r.type_catalog_file_id,
      r.current_count,
      r.total_count,
      r.completed,
      r.success,
    ]),
    [
      ['s', 'j1', 'f1', 'tc1', 1, 3, false, true],
      ['s', 'j1', 'f2', null, 2, 3, false, false],
      ['s', 'j1', 'f3', null, 3, 3, true, true],
    ],
  );
  assert.deepEqual(results[1].error, { exception_type: 'E', message: 'm' });
  const info = results[0].family_info;
  assert.equal(info.revit_version, '2024');
  for (const p of [info.preview_filepath, ...info.images.map((i) => i.file_path)]) {
    assert.deepEqual(readFileSync(p).subarray(1, 4), Buffer.from('PNG'));
  }
  assert.ok(info.types.length > 0 && info.parameter_groups.length > 0);

  // Step by step, so the cancel lands between two results.
  await peer.cmd({ cmd: 'behaviour', name: 'parse', parse_manual: true });
  conn.ws.send(request('r2', GUID.enqueue, { space_id: 's', job_id: 'j2', files }));
  conn.ws.send(request('r2', GUID.process, null));
  await peer.waitFor((e) => e.event === 'request' && e.kind === 'process_rfas' && e.id === 'r2', 'ProcessRfas');
  assert.equal((await peer.cmd({ cmd: 'parse_next', name: 'parse' })).sent, 1);
  conn.ws.send(request('r3', GUID.cancel, { job_id: 'j2' }));
  await peer.waitFor((e) => e.event === 'request' && e.kind === 'cancel_process_rfas', 'the cancel');
  assert.equal((await peer.cmd({ cmd: 'parse_next', name: 'parse', count: 5 })).sent, 0);
  const j2 = framesOf(conn, GUID.parseResult).filter((f) => JSON.parse(f.payload).job_id === 'j2');
  assert.equal(j2.length, 1);
});

test('an export writes its file and reports InProgress then Success, or Error', async () => {
  const conn = await connect('export', { behaviour: { export_dir: dir } });
  const reportsFor = async (id) => {
    await frame(conn, () => framesOf(conn, GUID.exportReport).filter((f) => f.id === id).length === 2, id);
    return framesOf(conn, GUID.exportReport)
      .filter((f) => f.id === id)
      .map((f) => JSON.parse(f.payload));
  };
  conn.ws.send(request('e1', GUID.export, { project_id: 'p1', view: { id: 4294967295, name: '{3D}' } }));
  const [progress, success] = await reportsFor('e1');
  assert.equal(progress.status, 'InProgress');
  assert.equal(success.status, 'Success');
  assert.equal(success.project_id, 'p1');
  assert.equal(success.view, '{3D}');
  assert.equal(success.project_file_name, 'Office Tower.rvt');
  assert.ok(success.project_file_path.endsWith('Office Tower.rvt'));
  assert.ok(success.json_file_path.startsWith(dir));
  assert.deepEqual(JSON.parse(readFileSync(success.json_file_path, 'utf8')).view, { id: 4294967295, name: '{3D}' });

  await peer.cmd({ cmd: 'behaviour', name: 'export', export_error: 'View not found' });
  conn.ws.send(request('e2', GUID.export, { project_id: 'p1', view: { id: 1, name: 'x' } }));
  const [, failed] = await reportsFor('e2');
  assert.deepEqual([failed.status, failed.error_message], ['Error', 'View not found']);
});

test('a refused upgrade is reported with its status', async () => {
  server.refuse = '403 Forbidden';
  try {
    await peer.cmd({ cmd: 'connect', name: 'refused', url, headers: { Origin: 'http://example.com' } });
  } finally {
    server.refuse = null;
  }
  const event = await peer.waitFor((e) => e.name === 'refused' && /^connect/.test(e.event), 'refusal');
  assert.deepEqual([event.event, event.status, event.body], ['connect_failed', 403, 'refused']);
});

test('close with a reason, a drop, and a close by the server are reported', async () => {
  const a = await connect('closing');
  await peer.cmd({ cmd: 'close', name: 'closing', code: 4000, reason: 'bye' });
  assert.deepEqual(await frame(a, (f) => f.code !== undefined, 'close'), { code: 4000, reason: 'bye' });
  await peer.waitFor((e) => e.name === 'closing' && e.event === 'closed', 'closed');

  const b = await connect('dropping');
  await peer.cmd({ cmd: 'drop', name: 'dropping' });
  assert.equal((await frame(b, (f) => f.code !== undefined, 'close')).code, 1006);

  const c = await connect('closed-by-server');
  c.ws.close(1001, 'going');
  const closed = await peer.waitFor((e) => e.name === 'closed-by-server' && e.event === 'closed', 'closed');
  assert.deepEqual([closed.code, closed.reason], [1001, 'going']);
});

test('a request off the protocol is reported with its problems and not answered', async () => {
  const conn = await connect('strict', { behaviour: { report_document_on_connect: false } });
  conn.ws.send('{"id":"s1", "message_type_id":"f8966c51-5271-47eb-bf37-8eb66d48a26b","payload":"{}"}');
  conn.ws.send(JSON.stringify({ id: 's2', message_type_id: GUID.load, payload: { id: 's2' } }));
  const first = await peer.waitFor((e) => e.event === 'request' && e.id === 's1', 's1');
  const second = await peer.waitFor((e) => e.event === 'request' && e.id === 's2', 's2');
  assert.ok(first.problems.some((p) => /compact/.test(p)) && first.problems.some((p) => /payload keys/.test(p)));
  assert.ok(second.problems.includes('payload is not a string'));
  await peer.cmd({ cmd: 'send', name: 'strict', text: 'marker' });
  await frame(conn, (f) => f === 'marker', 'the marker');
  assert.deepEqual(conn.frames, ['marker']);
});

test('a peer that stops reading holds back the server, and catches up when resumed', async () => {
  const conn = await connect('slow', { behaviour: { report_document_on_connect: false } });
  await peer.cmd({ cmd: 'stop_reading', name: 'slow' });
  const chunk = 'x'.repeat(1 << 20);
  for (let i = 0; i < 16; i++) conn.ws.send(chunk);
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(conn.ws.bufferedAmount > 8 << 20, `only ${conn.ws.bufferedAmount} bytes held back`);
  await peer.cmd({ cmd: 'resume_reading', name: 'slow' });
  const count = () => peer.events.filter((e) => e.name === 'slow' && e.event === 'request').length;
  await peer.waitFor(() => count() === 16, 'all 16 frames');
});
