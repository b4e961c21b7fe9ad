import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';

const APP = 'src/app';

/** Every relative import of the app's own sources, as folder-relative paths. */
function imports(): { from: string; to: string }[] {
  const found: { from: string; to: string }[] = [];
  for (const entry of readdirSync(APP, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.ts') || entry.name.endsWith('.test.ts')) continue;
    const file = join(entry.parentPath, entry.name);
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/(?:from|import\()\s*'(\.[^']+)'/g)) {
      const to = relative(APP, normalize(join(dirname(file), m[1])));
      // Files outside the app (the bundled translation table) are no layer.
      if (!to.startsWith('..')) found.push({ from: relative(APP, file), to });
    }
  }
  return found;
}

const top = (path: string) => path.split('/')[0];

describe('the layers of the app', () => {
  const all = imports();

  it('finds the sources', () => {
    expect(all.length).toBeGreaterThan(100);
  });

  it('the UI kit uses no application service: it reaches only itself', () => {
    // The HTTP context token that lets the viewer skip the bearer token is a
    // key, not a service.
    const allowed = (to: string) => top(to) === 'ui' || to === 'core/http/skip-authentication';
    expect(
      all.filter((i) => top(i.from) === 'ui' && !allowed(i.to)).map((i) => `${i.from} -> ${i.to}`),
    ).toEqual([]);
  });

  it('an area reaches no other area and not the frame; core and host stay below', () => {
    const faults = all.filter((i) => {
      const [layer, area] = i.from.split('/');
      const [target, targetArea] = i.to.split('/');
      if (layer === 'areas')
        return target === 'frame' || (target === 'areas' && targetArea !== area);
      if (layer === 'core') return !['core', 'host'].includes(target);
      if (layer === 'host') return target !== 'host';
      return false;
    });
    expect(faults.map((i) => `${i.from} -> ${i.to}`)).toEqual([]);
  });
});

describe('tooltips', () => {
  it("templates use the kit tooltip, never the browser's title attribute", () => {
    const bound: string[] = [];
    for (const entry of readdirSync(APP, { withFileTypes: true, recursive: true })) {
      if (!/\.(ts|html)$/.test(entry.name) || entry.name.endsWith('.test.ts')) continue;
      const file = join(entry.parentPath, entry.name);
      const text = readFileSync(file, 'utf8');
      // `[attr.title]="..."` in a template; components that take a `title`
      // input clear the attribute on their host with `'[attr.title]': 'null'`.
      for (const m of text.matchAll(/\[attr\.title\]="([^"]*)"/g)) {
        bound.push(`${relative(APP, file)}: ${m[1]}`);
      }
    }
    expect(bound).toEqual([]);
  });
});
