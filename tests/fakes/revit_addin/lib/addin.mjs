// One simulated add-in: a WebSocket client that plays the Revit add-in
// towards the program, answering requests the way the add-in does unless a
// test asks otherwise (its "behaviour"). Everything it receives and sends is
// reported through `report(event)`.
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import WebSocket from 'ws';
import { envelope, readRequest } from './protocol.mjs';

// A 1x1 PNG: the program only has to be able to read what the paths name.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const DEFAULT_HEADERS = {
  'x-revit-version': '2024',
  'x-revit-version-build': '24.2.0.63',
  'x-revit-language': 'ENU',
};

export function defaultBehaviour(filesDir) {
  return {
    // The Revit side: the open model and its views.
    document: {
      active_document: 'Office Tower.rvt',
      views: [
        { id: 254193, name: '{3D}' },
        { id: 311020, name: 'Level 1' },
      ],
    },
    report_document_on_connect: true,
    // A load or parse of a file that is not on disk fails, as in Revit.
    require_files: true,
    reply_delay_ms: 0,
    ignore: [], // request kinds to leave unanswered, or true for all
    load_family_result: 'Succeeded',
    load_family_progress: null, // an explicit list of values replaces the sequence
    parse_failures: {}, // file_id (or "*") -> {exception_type, message}
    parse_interval_ms: 0,
    parse_manual: false, // results only on parse_next
    // family_info: merged over the generated one when present; null sends null
    export_error: null, // an error message: the export reports Error
    export_omit: [], // keys left out of the Success report
    export_dir: null, // defaults to files_dir
    project_file_path: null, // defaults to files_dir/<active document>
    files_dir: filesDir,
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const safeName = (text) => String(text).replace(/[^A-Za-z0-9._-]/g, '_') || '_';

// A header value: text goes out as UTF-8; {"hex"} or {"base64"} as exactly
// those bytes; an array sends the header once per element. Node writes
// header strings as Latin-1, one byte per character, so bytes map 1:1.
function headerValue(v) {
  if (Array.isArray(v)) return v.map(headerValue);
  let bytes;
  if (typeof v === 'string') bytes = Buffer.from(v, 'utf8');
  else if (v && typeof v.hex === 'string') bytes = Buffer.from(v.hex, 'hex');
  else if (v && typeof v.base64 === 'string') bytes = Buffer.from(v.base64, 'base64');
  else throw new Error(`bad header value ${JSON.stringify(v)}`);
  return bytes.toString('latin1');
}

function progressSequence(result) {
  if (result === 'Succeeded') return ['Received', 'RaisedEvent', 'ProcessingEvent', 'Succeeded'];
  // These two fail before Revit's external event could run.
  if (result === 'FailedNoDocument' || result === 'FailedRaiseEvent') return ['Received', result];
  return ['Received', 'RaisedEvent', 'ProcessingEvent', result];
}

export class Addin {
  constructor(name, behaviour, report) {
    this.name = name;
    this.behaviour = behaviour;
    this.report = (event) => report({ event: event.event, name, ...event });
    this.ws = null;
    this.revitVersion = '2024';
    this.chain = Promise.resolve(); // answers go out one after another
    this.enqueued = []; // batches waiting for ProcessRfas
    this.queue = []; // parse results still to send
    this.pumping = false;
  }

  configure(settings) {
    Object.assign(this.behaviour, settings);
  }

  // Resolves once the upgrade succeeded or failed; reports either way.
  connect({ url, headers, timeout_ms: timeoutMs = 10000 }) {
    if (this.ws && this.ws.readyState !== WebSocket.CLOSED) {
      throw new Error(`add-in "${this.name}" is still connected; close or drop it first`);
    }
    const sent = headers === undefined ? DEFAULT_HEADERS : headers;
    const out = {};
    for (const [k, v] of Object.entries(sent)) out[k] = headerValue(v);
    if (typeof sent['x-revit-version'] === 'string') this.revitVersion = sent['x-revit-version'];

    return new Promise((resolve) => {
      let settled = false;
      let opened = false;
      const settle = (event) => {
        if (settled) return;
        settled = true;
        this.report(event);
        resolve(event.event === 'connected');
      };
      let ws;
      try {
        // No compression: the add-in's client does not offer it.
        ws = new WebSocket(url, { headers: out, perMessageDeflate: false, handshakeTimeout: timeoutMs });
      } catch (e) {
        settle({ event: 'connect_failed', status: null, error: e.message });
        return;
      }
      this.ws = ws;
      ws.on('unexpected-response', (req, res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        const done = () => {
          settle({
            event: 'connect_failed',
            status: res.statusCode,
            headers: res.headers,
            body: Buffer.concat(chunks).toString('utf8'),
          });
          req.destroy();
        };
        res.on('end', done);
        res.on('error', done);
        res.on('close', done);
      });
      let upgradeHeaders = {};
      ws.on('upgrade', (res) => {
        upgradeHeaders = res.headers;
      });
      ws.on('open', () => {
        opened = true;
        settle({ event: 'connected', status: 101, headers: upgradeHeaders });
        if (this.behaviour.report_document_on_connect) {
          this.autoAnswer(() => this.sendMessage(randomUUID(), 'document_state', this.behaviour.document));
        }
      });
      ws.on('error', (e) => {
        if (!settled) settle({ event: 'connect_failed', status: null, error: e.message });
        else if (opened) this.report({ event: 'error', message: e.message });
      });
      ws.on('close', (code, reason) => {
        if (!settled) settle({ event: 'connect_failed', status: null, error: `closed (${code})` });
        else if (opened) this.report({ event: 'closed', code, reason: reason.toString('utf8') });
      });
      ws.on('message', (data, isBinary) => this.onMessage(data, isBinary));
      ws.on('ping', (data) => this.report({ event: 'ping', data: data.toString('utf8') }));
      ws.on('pong', (data) => this.report({ event: 'pong', data: data.toString('utf8') }));
    });
  }

  requireOpen() {
    if (!this.ws || this.ws.readyState !== WebSocket.OPEN) throw new Error(`add-in "${this.name}" is not connected`);
    return this.ws;
  }

  // Sends one frame and waits until it has been handed to the socket.
  sendFrame(data, options = {}) {
    const ws = this.requireOpen();
    return new Promise((resolve, reject) => ws.send(data, options, (e) => (e ? reject(e) : resolve())));
  }

  async sendMessage(id, kind, payload) {
    const raw = envelope(id, kind, payload);
    await this.sendFrame(raw);
    this.report({ event: 'sent', raw });
  }

  // Everything the add-in sends goes through one chain, so the order never
  // depends on timing. The caller sees its own step fail; the chain goes on.
  answer(fn) {
    const result = this.chain.then(fn);
    this.chain = result.catch(() => {});
    return result;
  }

  // An answer nobody waits for: a failure is reported instead.
  autoAnswer(fn) {
    return this.answer(fn).catch((e) => this.report({ event: 'error', message: `answering: ${e.message}` }));
  }

  async pause() {
    if (this.behaviour.reply_delay_ms > 0) await sleep(this.behaviour.reply_delay_ms);
  }

  sendDocumentState(state, id = randomUUID()) {
    return this.answer(() => this.sendMessage(id, 'document_state', state));
  }

  onMessage(data, isBinary) {
    if (isBinary) {
      this.report({ event: 'binary', base64: data.toString('base64') });
      return;
    }
    const raw = data.toString('utf8');
    const request = readRequest(raw);
    const event = {
      event: 'request',
      id: request.id,
      message_type_id: request.message_type_id,
      kind: request.kind,
      payload: request.payload,
      raw,
    };
    if (request.problems.length > 0) event.problems = request.problems;
    this.report(event);
    // What the add-in cannot read it drops, as the real one does.
    if (request.problems.length > 0) return;
    const { ignore } = this.behaviour;
    if (ignore === true || (Array.isArray(ignore) && ignore.includes(request.kind))) return;
    const handlers = {
      load_family: () => this.loadFamily(request),
      enqueue_rfa_files: () => this.enqueue(request),
      process_rfas: () => this.processRfas(),
      cancel_process_rfas: () => this.cancel(request.payload.job_id),
      export_project: () => this.exportProject(request),
    };
    handlers[request.kind]();
  }

  loadFamily({ id, payload }) {
    const b = this.behaviour;
    let result = b.load_family_result;
    if (b.document?.active_document == null) result = 'FailedNoDocument';
    else if (b.require_files && !existsSync(payload.file_path)) result = 'FailedLoadFamily';
    const sequence = b.load_family_progress ?? progressSequence(result);
    this.autoAnswer(async () => {
      for (const value of sequence) {
        await this.pause();
        await this.sendMessage(id, 'progress', { command_progress: value });
      }
    });
  }

  // --- Family parsing --------------------------------------------------

  enqueue({ payload }) {
    this.enqueued.push(payload);
  }

  processRfas() {
    for (const batch of this.enqueued) {
      batch.files.forEach((file, i) => {
        this.queue.push({ batch, file, current: i + 1, total: batch.files.length });
      });
    }
    this.enqueued = [];
    if (!this.behaviour.parse_manual) this.pump();
  }

  cancel(jobId) {
    this.enqueued = this.enqueued.filter((b) => b.job_id !== jobId);
    this.queue = this.queue.filter((item) => item.batch.job_id !== jobId);
  }

  async pump() {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (this.queue.length > 0 && !this.behaviour.parse_manual) {
        if (this.behaviour.parse_interval_ms > 0) await sleep(this.behaviour.parse_interval_ms);
        // Taken only now, so a cancel that came during the wait is honoured.
        const item = this.queue.shift();
        if (item) await this.autoAnswer(() => this.sendParseResult(item));
      }
    } finally {
      this.pumping = false;
    }
  }

  // For parse_manual: sends up to `count` queued results; returns how many.
  async parseNext(count) {
    let sent = 0;
    while (sent < count && this.queue.length > 0) {
      const item = this.queue.shift();
      await this.answer(() => this.sendParseResult(item));
      sent += 1;
    }
    return sent;
  }

  async sendParseResult({ batch, file, current, total }) {
    await this.pause();
    const b = this.behaviour;
    let failure = b.parse_failures[file.file_id] ?? b.parse_failures['*'] ?? null;
    if (!failure && b.require_files && !existsSync(file.file_path)) {
      failure = { exception_type: 'FileNotFoundException', message: `Could not find file '${file.file_path}'.` };
    }
    const result = {
      space_id: batch.space_id,
      job_id: batch.job_id,
      file_id: file.file_id,
      type_catalog_file_id: file.type_catalog_file_id,
      current_count: current,
      total_count: total,
      completed: current === total,
      success: !failure,
      family_info: null,
      error: null,
    };
    if (failure) {
      result.error = {
        exception_type: failure.exception_type ?? 'Autodesk.Revit.Exceptions.InvalidOperationException',
        message: failure.message ?? 'The family file could not be opened.',
      };
    } else {
      result.family_info = this.familyInfo(batch, file);
    }
    await this.sendMessage(randomUUID(), 'parse_result', result);
  }

  familyInfo(batch, file) {
    const dir = join(this.behaviour.files_dir, safeName(batch.job_id), safeName(file.file_id));
    mkdirSync(dir, { recursive: true });
    const preview = join(dir, 'preview.png');
    const images = [join(dir, 'view-1.png'), join(dir, 'view-2.png')];
    for (const p of [preview, ...images]) writeFileSync(p, PNG);
    const family = basename(file.file_path).replace(/\.rfa$/i, '');
    const typeGroups = (width) => [{ name: 'Dimensions', parameters: [{ name: 'Width', value: `${width}` }] }];
    const generated = {
      category: 'Furniture',
      revit_version: this.revitVersion,
      preview_filepath: preview,
      images: images.map((file_path) => ({ file_path })),
      types: [
        { name: `${family} 1200`, parameter_groups: typeGroups(1200) },
        { name: `${family} 1600`, parameter_groups: typeGroups(1600) },
      ],
      parameter_groups: [
        {
          name: 'Identity Data',
          parameters: [
            { name: 'Manufacturer', value: 'Vandrel' },
            { name: 'Model', value: null },
          ],
        },
        { name: 'Materials and Finishes', parameters: [{ name: 'Material', value: 'Oak' }] },
      ],
    };
    if (!('family_info' in this.behaviour)) return generated;
    const override = this.behaviour.family_info;
    return override === null ? null : { ...generated, ...override };
  }

  // --- Export ------------------------------------------------------------

  exportProject({ id, payload }) {
    const b = this.behaviour;
    const report = (status, fields = {}) => ({
      project_id: payload.project_id,
      status,
      json_file_path: null,
      project_file_name: null,
      project_file_path: null,
      view: null,
      error_message: null,
      ...fields,
    });
    this.autoAnswer(async () => {
      await this.pause();
      await this.sendMessage(id, 'export_report', report('InProgress'));
      await this.pause();
      const document = b.document?.active_document;
      const error = b.export_error ?? (document == null ? 'No active document' : null);
      if (error !== null) {
        await this.sendMessage(id, 'export_report', report('Error', { error_message: error }));
        return;
      }
      const dir = b.export_dir ?? b.files_dir;
      mkdirSync(dir, { recursive: true });
      const jsonFile = join(dir, `export-${safeName(id)}.json`);
      const exported = {
        project_id: payload.project_id,
        document,
        view: payload.view,
        elements: [
          { id: 1001, category: 'Walls', area_m2: 412.5 },
          { id: 1002, category: 'Windows', area_m2: 96.0 },
        ],
      };
      writeFileSync(jsonFile, JSON.stringify(exported));
      const success = report('Success', {
        json_file_path: jsonFile,
        project_file_name: document,
        project_file_path: b.project_file_path ?? join(b.files_dir, document),
        view: payload.view.name,
      });
      for (const key of b.export_omit) delete success[key];
      await this.sendMessage(id, 'export_report', success);
    });
  }

  // --- Connection control ----------------------------------------------

  close(code, reason) {
    this.requireOpen().close(code, reason);
  }

  drop(reset) {
    if (!this.ws) throw new Error(`add-in "${this.name}" has no connection`);
    const socket = this.ws._socket;
    if (reset && socket) socket.resetAndDestroy();
    else this.ws.terminate();
  }

  // Stops reading for good: ws stops taking data from the socket and the
  // socket stops taking data from the kernel, so the program's writes fill
  // the TCP buffers and then wait.
  stopReading() {
    const ws = this.requireOpen();
    ws.pause();
    const handle = ws._socket?._handle;
    if (handle && handle.reading) {
      handle.reading = false;
      handle.readStop();
    }
  }

  resumeReading() {
    const ws = this.requireOpen();
    ws.resume();
    // The stream may still count a read as pending, in which case resume()
    // alone would never restart the handle.
    const handle = ws._socket?._handle;
    if (handle && !handle.reading) {
      handle.reading = true;
      handle.readStart();
    }
  }
}
