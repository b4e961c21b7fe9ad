// Bundles the upload worker (the web application's own source) and its test
// page (harness/upload-worker/page.ts) with the web application's esbuild
// into a temporary folder: index.html, page.js and worker.js.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

const webRequire = createRequire(path.join(repoRoot, 'web/package.json'));

/** Resolves to {root, remove()}. */
export async function buildUploadWorkerHarness() {
  const esbuild = webRequire('esbuild');
  const out = await mkdtemp(path.join(os.tmpdir(), 'upload-worker-harness-'));
  const common = { bundle: true, format: 'esm', platform: 'browser', target: 'es2022', logLevel: 'warning' };
  await esbuild.build({
    ...common,
    entryPoints: [path.join(repoRoot, 'web/src/app/areas/libraries/upload/upload.worker.ts')],
    outfile: path.join(out, 'worker.js'),
  });
  await esbuild.build({
    ...common,
    entryPoints: [path.join(repoRoot, 'e2e/harness/upload-worker/page.ts')],
    outfile: path.join(out, 'page.js'),
  });
  await writeFile(path.join(out, 'index.html'), '<!doctype html><html><body><script type="module" src="/page.js"></script></body></html>');
  return { root: out, remove: () => rm(out, { recursive: true, force: true }) };
}
