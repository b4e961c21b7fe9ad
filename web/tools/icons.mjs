// Writes the icon style sheet: the Iconoir package's CSS cut down to the
// icons the application uses. Every "iconoir-<name>" class written in a
// template or component under src/, plus the names in icons-always.txt (for
// code that builds the class from a name), keeps its rule; the rest of the
// package's 1,600-odd icons stay out of the bundle. The build runs it first
// (npm run build), so icons added anywhere under src/ are picked up.
//
//   node tools/icons.mjs            writes src/styles/iconoir.css
//   node tools/icons.mjs --check    also fails on names Iconoir does not have
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// Paths relative to the web folder.
export const PATHS = {
  source: 'node_modules/iconoir/css/iconoir.css',
  src: 'src',
  alwaysList: 'tools/icons-always.txt',
  output: 'src/styles/iconoir.css',
};

// Class names as they appear in source text: "iconoir-" then lower-case words
// joined by single hyphens. A bare "iconoir-" (a prefix being concatenated)
// does not match.
const CLASS_NAME = /(?<![\w-])iconoir-([a-z0-9]+(?:-[a-z0-9]+)*)/g;
const ICON_RULE = /\.iconoir-([a-z0-9-]+)::before\{[^}]*\}/g;

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(full);
    else if (/\.(ts|html)$/.test(entry.name)) yield full;
  }
}

/** The icon names used under `srcDir` and listed in `listFile`, sorted. */
export function usedIcons(srcDir, listFile) {
  const names = new Set();
  for (const file of sourceFiles(srcDir)) {
    for (const m of readFileSync(file, 'utf8').matchAll(CLASS_NAME)) names.add(m[1]);
  }
  for (const line of readFileSync(listFile, 'utf8').split('\n')) {
    const name = line.replace(/#.*/, '').trim();
    if (name) names.add(name);
  }
  return [...names].sort();
}

/**
 * Cuts the package CSS down to `names`. Returns the style sheet and the names
 * the package has no icon for.
 */
export function subsetCss(css, names) {
  const header = css.slice(0, css.search(ICON_RULE));
  const rules = new Map();
  for (const m of css.matchAll(ICON_RULE)) rules.set(m[1], m[0]);
  const kept = names.filter((n) => rules.has(n));
  const unknown = names.filter((n) => !rules.has(n));
  const note = '/* Written by tools/icons.mjs (npm run generate); do not edit. */';
  // In the design-system layer, so a component's own rules for its icons win.
  const body = kept.map((n) => rules.get(n)).join('\n');
  return { css: `${note}\n@layer orvel-styles {\n${header.trim()}\n${body}\n}\n`, kept, unknown };
}

/** The style sheet for the web folder `web`. */
export function buildIconCss(web) {
  const at = (p) => path.join(web, p);
  const names = usedIcons(at(PATHS.src), at(PATHS.alwaysList));
  return subsetCss(readFileSync(at(PATHS.source), 'utf8'), names);
}

function main() {
  const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const { css, kept, unknown } = buildIconCss(web);
  writeFileSync(path.join(web, PATHS.output), css);
  console.log(`icons: ${kept.length} of Iconoir's icons -> ${PATHS.output}`);
  if (unknown.length) {
    console.warn(`icons: Iconoir has no icon named: ${unknown.join(', ')}`);
    if (process.argv.includes('--check')) process.exit(1);
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href)
  main();
