#!/usr/bin/env node
// The page's upload worker against the loopback fake blob store, in
// Chromium: one 1 GiB file (Put Block of 4 MiB, four in flight), made in
// the page and picked from the disk, against `curl -T` of the same file to
// a Put Blob address of the same store; the longest gap between the page's
// animation frames meanwhile; 500 small files (4 at a time) to the last reply.
//
//   node bench/upload/run.mjs [bytes] [rounds]     (defaults: 1 GiB, 3)
import { execFile } from 'node:child_process';
import { mkdtemp, open, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { repoRoot, startFakeServices } from '../../e2e/lib/harness.mjs';
import { startStaticServer } from '../../e2e/lib/static-server.mjs';
import { buildUploadWorkerHarness } from '../../e2e/lib/upload-worker-harness.mjs';

const { chromium } = createRequire(path.join(repoRoot, 'e2e/package.json'))('playwright-core');
const size = Number(process.argv[2] ?? 1024 ** 3);
const rounds = Number(process.argv[3] ?? 3);
const MiB = 1024 * 1024;

const harness = await buildUploadWorkerHarness();
const server = await startStaticServer(harness.root);
const fakes = await startFakeServices();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const work = await mkdtemp(path.join(os.tmpdir(), 'upload-bench-'));
try {
  const page = await browser.newPage();
  await page.goto(server.url + '/');
  await page.locator('body[data-ready="yes"]').waitFor({ state: 'attached' });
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
  await page.locator('#pick').setInputFiles(file);

  console.log(`== ${size} bytes, ${rounds} rounds (Chromium ${browser.version()})`);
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
    // The file made in the page (one 4 MiB part repeated), then curl's own
    // file picked from the disk, as a member's pick gives it.
    for (const what of ['made in the page', 'picked']) {
      await reset();
      const url = await sas(`bench/${randomUUID()}`);
      const ours =
        what === 'picked'
          ? await page.evaluate(([u, uuid]) => window.benchPicked(u, uuid), [url, randomUUID()])
          : await page.evaluate(([s, uuid]) => window.benchWorker(s, uuid), [[{ name: 'Bench.rvt', size, url }], randomUUID()]);
      if (ours.status !== 'completed') throw new Error(`the worker ended with ${ours.status}`);
      const ourRate = size / MiB / (ours.ms / 1000);
      line +=
        `\n  worker, file ${what}: ${ourRate.toFixed(1)} MiB/s (${(ours.ms / 1000).toFixed(2)} s), ratio ${(ourRate / curlRate).toFixed(2)}x, ` +
        `longest frame gap ${ours.longestFrameGapMs.toFixed(1)} ms`;
    }
    console.log(line);
  }

  await reset();
  const small = await Promise.all(Array.from({ length: 500 }, async (_, i) => ({ name: `f${i}.rfa`, size: 20_000 + i, url: await sas(`bench/small/${i}`) })));
  const many = await page.evaluate(([s, uuid]) => window.benchWorker(s, uuid), [small, randomUUID()]);
  console.log(`500 files of ~20 KB: ${(many.ms / 1000).toFixed(2)} s to "${many.status}", longest frame gap ${many.longestFrameGapMs.toFixed(1)} ms`);
} finally {
  await browser.close();
  await fakes.close();
  await server.close();
  await harness.remove();
  await rm(work, { recursive: true, force: true });
}
