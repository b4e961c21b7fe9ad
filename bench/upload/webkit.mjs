#!/usr/bin/env node
// The page's upload worker in WebKitGTK, the desktop window's engine
// (MiniBrowser on a private Xvfb display, through WebKitWebDriver), against
// the loopback fake blob store: the 1 GiB file of run.mjs (made in the page)
// and the file curl sends (picked from the disk) against `curl -T` of it, the longest gap between the page's frames, and
// the resident memory of the engine's web process (where the page and its
// worker run) and network process (which sends the requests' bodies),
// sampled every 50 ms during the upload.
//
//   node bench/upload/webkit.mjs [bytes] [rounds]     (defaults: 1 GiB, 3)
import { execFile } from 'node:child_process';
import { mkdtemp, open, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { randomUUID } from 'node:crypto';
import { startFakeServices } from '../../e2e/lib/harness.mjs';
import { startStaticServer } from '../../e2e/lib/static-server.mjs';
import { buildUploadWorkerHarness } from '../../e2e/lib/upload-worker-harness.mjs';
import { openWebKit, webkitAvailable } from '../../e2e/lib/webkit.mjs';

const size = Number(process.argv[2] ?? 1024 ** 3);
const rounds = Number(process.argv[3] ?? 3);
const MiB = 1024 * 1024;
if (!webkitAvailable()) throw new Error('MiniBrowser, WebKitWebDriver or Xvfb is missing');

/** The engine's processes in the group: {web, network} pids (the last started of each). */
async function engineProcesses(group) {
  const found = {};
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      // "pid (comm) state ppid pgrp ...": the name may hold spaces.
      const [, comm, rest] = /^\d+ \((.*)\) (.*)$/s.exec(stat);
      if (Number(rest.split(' ')[2]) !== group) continue;
      if (comm.startsWith('WebKitWebProces')) found.web = Number(entry);
      if (comm.startsWith('WebKitNetworkPr')) found.network = Number(entry);
    } catch {}
  }
  return found;
}

async function rssMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

/** Samples the processes' RSS until stopped: -> {stop() -> {peak per process}}. */
function sampleRss(pids) {
  const peak = Object.fromEntries(Object.keys(pids).map((k) => [k, 0]));
  const timer = setInterval(async () => {
    for (const [name, pid] of Object.entries(pids)) peak[name] = Math.max(peak[name], await rssMiB(pid).catch(() => 0));
  }, 50);
  return { stop: () => (clearInterval(timer), peak) };
}

const harness = await buildUploadWorkerHarness();
const server = await startStaticServer(harness.root);
const fakes = await startFakeServices();
const webkit = await openWebKit();
const work = await mkdtemp(path.join(os.tmpdir(), 'upload-bench-webkit-'));
try {
  await webkit.goto(server.url + '/');
  for (let i = 0; (await webkit.run('return document.body.dataset.ready')) !== 'yes'; i++) {
    if (i > 200) throw new Error('the page never got ready');
    await new Promise((r) => setTimeout(r, 50));
  }
  await webkit.scriptTimeout(10 * 60 * 1000);
  const engine = await engineProcesses(webkit.processGroup);
  if (!engine.web || !engine.network) throw new Error(`engine processes not found: ${JSON.stringify(engine)}`);
  const userAgent = await webkit.run('return navigator.userAgent');

  const sas = async (blob) => (await fakes.control('/__control/blob-store/sas', { blob, permissions: 'cw' })).url;
  const reset = async () => {
    await fakes.control('/__control/reset', {});
    await fakes.control('/__control/blob-store/cors', { origins: [server.url] });
  };

  // The file curl sends, written once; read from the page cache after.
  const file = path.join(work, 'model.rvt');
  const handle = await open(file, 'w');
  const chunk = Buffer.alloc(4 * MiB, 0x5a);
  for (let left = size; left > 0; left -= chunk.length) await handle.write(chunk.subarray(0, Math.min(left, chunk.length)));
  await handle.close();
  await webkit.pickFile('#pick', file);

  console.log(`== ${size} bytes, ${rounds} rounds (${userAgent})`);
  for (let round = 1; round <= rounds; round++) {
    await reset();
    const url = await sas(`bench/${randomUUID()}`);
    const { stdout } = await promisify(execFile)('curl', [
      '-s', '-o', '/dev/null', '-T', file, '-H', 'x-ms-blob-type: BlockBlob', '-w', '%{time_total} %{http_code}', url,
    ]);
    const [curlSecs, code] = stdout.trim().split(' ');
    if (code !== '201') throw new Error(`curl answered ${code}`);

    const curlRate = size / MiB / Number(curlSecs);
    let line = `round ${round}: curl -T ${curlRate.toFixed(1)} MiB/s (${Number(curlSecs).toFixed(2)} s)`;
    // The file made in the page (one 4 MiB part repeated), then the same
    // file as curl's picked from the disk, as a member's pick gives it.
    for (const [what, script, args] of [
      ['made in the page', 'return window.benchWorker(args[0], args[1]);', [[{ name: 'Bench.rvt', size, url: '' }]]],
      ['picked', 'return window.benchPicked(args[0], args[1]);', ['']],
    ]) {
      await reset();
      const url = await sas(`bench/${randomUUID()}`);
      if (what === 'made in the page') args[0][0].url = url;
      else args[0] = url;
      const before = { web: await rssMiB(engine.web), network: await rssMiB(engine.network) };
      const sampler = sampleRss(engine);
      const ours = await webkit.run(script, ...args, randomUUID());
      const peak = sampler.stop();
      if (ours?.status !== 'completed') throw new Error(`the worker ended with ${JSON.stringify(ours)}`);
      const ourRate = size / MiB / (ours.ms / 1000);
      line +=
        `\n  worker, file ${what}: ${ourRate.toFixed(1)} MiB/s (${(ours.ms / 1000).toFixed(2)} s), ratio ${(ourRate / curlRate).toFixed(2)}x, ` +
        `longest frame gap ${ours.longestFrameGapMs.toFixed(1)} ms; RSS web process ${before.web.toFixed(0)} -> peak ${peak.web.toFixed(0)} MiB, ` +
        `network process ${before.network.toFixed(0)} -> peak ${peak.network.toFixed(0)} MiB`;
    }
    console.log(line);
  }
} finally {
  await webkit.close();
  await fakes.close();
  await server.close();
  await harness.remove();
  await rm(work, { recursive: true, force: true });
}
