#!/usr/bin/env node
// Simulated Revit add-ins for tests: one process, any number of named add-in
// instances, each a WebSocket client of the program's add-in server.
//
//   node tests/fakes/revit_addin/main.mjs
//
// Reads one JSON command per line on standard input and writes one JSON
// event per line on standard output; README.md beside this file lists both.
// Prints {"event":"ready"} first. Ends when standard input closes, on SIGTERM
// or on SIGINT, dropping whatever connections are still open.
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Addin, defaultBehaviour } from './lib/addin.mjs';

// Writes to a pipe are synchronous on Linux, so events leave in order and
// none is lost when the process ends.
const report = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

const scratch = mkdtempSync(join(tmpdir(), 'vd-revit-addin-'));
const addins = new Map();

function addinFor(name, create = false) {
  if (typeof name !== 'string' || name === '') throw new Error('"name" must be a non-empty string');
  let addin = addins.get(name);
  if (!addin && create) {
    addin = new Addin(name, defaultBehaviour(join(scratch, name.replace(/[^A-Za-z0-9._-]/g, '_'))), report);
    addins.set(name, addin);
  }
  if (!addin) throw new Error(`no add-in named "${name}"`);
  return addin;
}

const text = (c, key) => (c[`${key}_base64`] !== undefined ? Buffer.from(c[`${key}_base64`], 'base64') : c[key]);

// Keys of a command that are not behaviour settings.
const COMMAND_KEYS = new Set(['cmd', 'name', 'seq']);

const commands = {
  async connect(c) {
    const addin = addinFor(c.name, true);
    if (c.behaviour) addin.configure(c.behaviour);
    await addin.connect(c);
  },
  behaviour(c) {
    const settings = Object.fromEntries(Object.entries(c).filter(([k]) => !COMMAND_KEYS.has(k)));
    addinFor(c.name, true).configure(settings);
  },
  async send_document_state(c) {
    const addin = addinFor(c.name);
    const state = {};
    if ('active_document' in c) state.active_document = c.active_document;
    if ('views' in c) state.views = c.views;
    // The Revit side changes with what it reports.
    addin.configure({ document: { ...addin.behaviour.document, ...state } });
    await addin.sendDocumentState(state, c.id);
  },
  async send_progress(c) {
    const addin = addinFor(c.name);
    await addin.answer(() => addin.sendMessage(c.id, 'progress', { command_progress: c.command_progress }));
  },
  async send_message(c) {
    const addin = addinFor(c.name);
    await addin.answer(() => addin.sendMessage(c.id ?? randomUUID(), c.kind, c.payload));
  },
  async send(c) {
    const addin = addinFor(c.name);
    await addin.answer(async () => {
      await addin.sendFrame(text(c, 'text'), { binary: false });
      report({ event: 'sent', name: c.name, raw: String(text(c, 'text')) });
    });
  },
  async send_binary(c) {
    const data = c.base64 !== undefined ? Buffer.from(c.base64, 'base64') : Buffer.from(c.text ?? '', 'utf8');
    await addinFor(c.name).sendFrame(data, { binary: true });
  },
  ping(c) {
    addinFor(c.name)
      .requireOpen()
      .ping(text(c, 'data') ?? '');
  },
  pong(c) {
    addinFor(c.name)
      .requireOpen()
      .pong(text(c, 'data') ?? '');
  },
  close(c) {
    addinFor(c.name).close(c.code, c.reason);
  },
  drop(c) {
    addinFor(c.name).drop(c.reset === true);
  },
  stop_reading(c) {
    addinFor(c.name).stopReading();
  },
  resume_reading(c) {
    addinFor(c.name).resumeReading();
  },
  async parse_next(c) {
    return { sent: await addinFor(c.name).parseNext(c.count ?? 1) };
  },
};

async function run(line) {
  if (line.trim() === '') return;
  let c;
  try {
    c = JSON.parse(line);
  } catch (e) {
    report({ event: 'error', message: `command is not JSON: ${e.message}`, line });
    return;
  }
  const ack = { cmd: c.cmd, name: c.name, ...(c.seq !== undefined ? { seq: c.seq } : {}) };
  try {
    const run = commands[c.cmd];
    if (!run) throw new Error(`unknown command ${JSON.stringify(c.cmd)}`);
    const extra = await run(c);
    report({ event: 'done', ...ack, ...extra });
  } catch (e) {
    report({ event: 'error', ...ack, message: e.message });
  }
}

function stop() {
  for (const addin of addins.values()) addin.ws?.terminate();
  rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

// Commands run one at a time in the order given: a "send" after a "connect"
// goes out on the connection that the connect opened.
let queue = Promise.resolve();
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  queue = queue.then(() => run(line));
});
lines.on('close', () => queue.then(stop));

report({ event: 'ready', files_dir: scratch });
