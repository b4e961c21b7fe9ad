// Builds a test page of the web application's components (harness/<name>/main.ts,
// whose root element is <name>-harness): compiled ahead of time with the web
// application's own compiler (ngc), then bundled with esbuild into a
// temporary folder with an index.html.
import { execFile } from 'node:child_process';
import { mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { repoRoot } from './harness.mjs';

const webDir = path.join(repoRoot, 'web');
const webRequire = createRequire(path.join(webDir, 'package.json'));

/** Resolves to {root, remove()}: the folder holding index.html and main.js, and its clean-up. */
export async function buildNgHarness(name) {
  const work = await mkdtemp(path.join(os.tmpdir(), `${name}-harness-`));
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
        types: [],
        importHelpers: false,
        sourceMap: false,
        module: 'es2022',
        resolveJsonModule: true,
        moduleResolution: 'bundler',
      },
      files: [path.join(repoRoot, `e2e/harness/${name}/main.ts`)],
    }),
  );
  // The page imports framework subpaths ("@angular/common/http") and the
  // viewer's three.js types, which resolve only through a real node_modules
  // above the page's source: the web application's, linked once beside the
  // harnesses (and ignored by git) so that their shared modules resolve too.
  // It stays: builds of several pages run at once and share it.
  const link = path.join(repoRoot, 'e2e/harness/node_modules');
  await symlink(path.join(webDir, 'node_modules'), link, 'dir').catch((e) => {
    if (e.code !== 'EEXIST') throw e;
  });
  const ngc = path.join(webDir, 'node_modules/.bin/ngc');
  await promisify(execFile)(ngc, ['-p', tsconfig], { cwd: webDir });
  await webRequire('esbuild').build({
    entryPoints: [path.join(compiled, `e2e/harness/${name}/main.js`)],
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
      `<body><${name}-harness></${name}-harness><script type="module" src="/main.js"></script></body></html>`,
  );
  return { root: out, remove: () => rm(work, { recursive: true, force: true }) };
}
