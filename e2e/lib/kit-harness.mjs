// Builds the UI kit test page (harness/kit/main.ts): the kit's components are
// compiled ahead of time with the web application's own compiler (ngc), then
// bundled with esbuild into a temporary folder with an index.html.
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { repoRoot } from './harness.mjs';

const webDir = path.join(repoRoot, 'web');
const webRequire = createRequire(path.join(webDir, 'package.json'));

/** Resolves to {root, remove()}: the folder holding index.html and main.js, and its clean-up. */
export async function buildKitHarness() {
  const work = await mkdtemp(path.join(os.tmpdir(), 'kit-harness-'));
  const compiled = path.join(work, 'compiled');
  const out = path.join(work, 'page');
  const tsconfig = path.join(work, 'tsconfig.json');
  await writeFile(
    tsconfig,
    JSON.stringify({
      extends: path.join(webDir, 'tsconfig.json'),
      compilerOptions: {
        outDir: compiled,
        rootDir: repoRoot,
        baseUrl: webDir,
        paths: { '*': ['node_modules/*', 'node_modules/@types/*'] },
        types: [],
        importHelpers: false,
        sourceMap: false,
        module: 'es2022',
        moduleResolution: 'bundler',
      },
      files: [path.join(repoRoot, 'e2e/harness/kit/main.ts')],
    }),
  );
  const ngc = path.join(webDir, 'node_modules/.bin/ngc');
  await promisify(execFile)(ngc, ['-p', tsconfig], { cwd: webDir });
  await webRequire('esbuild').build({
    entryPoints: [path.join(compiled, 'e2e/harness/kit/main.js')],
    outfile: path.join(out, 'main.js'),
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    nodePaths: [path.join(webDir, 'node_modules')],
    logLevel: 'warning',
  });
  await writeFile(
    path.join(out, 'index.html'),
    '<!doctype html><html><head><style>html,body{margin:0;height:100%}</style></head>' +
      '<body><kit-harness></kit-harness><script type="module" src="/main.js"></script></body></html>',
  );
  return { root: out, remove: () => rm(work, { recursive: true, force: true }) };
}
