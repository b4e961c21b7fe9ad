// Initial JavaScript of the built web application: the scripts index.html
// loads before the first render (module scripts and their static imports,
// not the lazy chunks), raw and Brotli-compressed as the program embeds them.
// The heavy libraries meant to load on first use (three.js and JSZip for
// the 3D preview) are looked for by their own texts: where they are, and
// that no initial script holds them.
// Usage: node bench/web/initial-js.mjs [web/dist/app/browser]
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = path.resolve(process.argv[2] ?? 'web/dist/app/browser');
const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = [...html.matchAll(/<script[^>]+src="([^"]+)"/g)].map((m) => m[1]);
// Static imports of the entry modules are loaded before the first render too.
const seen = new Set();
const queue = [...entry];
while (queue.length) {
  const file = queue.shift().replace(/^\.?\//, '');
  if (seen.has(file)) continue;
  seen.add(file);
  const code = readFileSync(path.join(dist, file), 'utf8');
  for (const m of code.matchAll(
    /(?:^|[;}\s])import\s*(?:[\w*{}\s,$]+from\s*)?["']\.\/([^"']+\.js)["']/g,
  ))
    queue.push(m[1]);
}
const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
let raw = 0;
let compressed = 0;
for (const file of seen) {
  const bytes = readFileSync(path.join(dist, file));
  const br = brotli(bytes);
  raw += bytes.length;
  compressed += br;
  console.log(
    `${file.padEnd(32)} ${String(bytes.length).padStart(9)} B raw ${String(br).padStart(8)} B brotli`,
  );
}
console.log(
  `initial JavaScript: ${(raw / 1024).toFixed(1)} KiB raw, ${(compressed / 1024).toFixed(1)} KiB Brotli`,
);
console.log(`goal: at most 350 KB compressed -> ${compressed <= 350_000 ? 'met' : 'NOT MET'}`);

const LAZY_LIBRARIES = [
  ['three.js', 'THREE.WebGLRenderer'],
  ['JSZip', 'End of data reached'],
];
let lazyOk = true;
const scripts = readdirSync(dist).filter((f) => f.endsWith('.js'));
for (const [name, marker] of LAZY_LIBRARIES) {
  const holders = scripts.filter((f) => readFileSync(path.join(dist, f), 'utf8').includes(marker));
  const initial = holders.filter((f) => seen.has(f));
  lazyOk &&= initial.length === 0;
  const where =
    holders.length === 0
      ? 'not in the build (nothing uses it yet)'
      : holders
          .map((f) => {
            const bytes = readFileSync(path.join(dist, f));
            return `${f} (${(bytes.length / 1024).toFixed(1)} KiB raw, ${(brotli(bytes) / 1024).toFixed(1)} KiB Brotli, ${seen.has(f) ? 'INITIAL' : 'lazy'})`;
          })
          .join(', ');
  console.log(`${name}: ${where}`);
}
console.log(`three.js and JSZip kept out of the initial JavaScript -> ${lazyOk ? 'yes' : 'NO'}`);
