// Bundles the 3D preview test page (harness/viewer.ts) with the web
// application's own esbuild into a temporary folder: the page, its script
// and the lazily loaded three.js and JSZip chunks, as the application splits them.
import { mkdtemp, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

const webRequire = createRequire(path.join(repoRoot, 'web/package.json'));

/** Resolves to the folder holding index.html. */
export async function buildViewerHarness() {
  const esbuild = webRequire('esbuild');
  const out = await mkdtemp(path.join(os.tmpdir(), 'viewer-harness-'));
  await esbuild.build({
    entryPoints: [path.join(repoRoot, 'e2e/harness/viewer.ts')],
    outdir: out,
    bundle: true,
    splitting: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    nodePaths: [path.join(repoRoot, 'web/node_modules')],
    tsconfigRaw: {
      compilerOptions: { experimentalDecorators: true, useDefineForClassFields: false },
    },
    logLevel: 'warning',
  });
  await writeFile(
    path.join(out, 'index.html'),
    '<!doctype html><html><body style="margin:0">' +
      '<div id="viewer" style="width:400px;height:300px"></div>' +
      '<script type="module" src="/viewer.js"></script></body></html>',
  );
  return out;
}

/** A JSZip constructor for making fixture archives. */
export const JSZip = webRequire('jszip');
