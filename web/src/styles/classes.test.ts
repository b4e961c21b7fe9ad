import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

function filesUnder(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && pattern.test(e.name) && !e.name.endsWith('.test.ts'))
    .map((e) => join(e.parentPath, e.name));
}

describe('the design-system classes', () => {
  it('every orvel- class a template sets is defined in the style layer', () => {
    const css = filesUnder('src/styles', /\.css$/)
      .map((f) => readFileSync(f, 'utf8'))
      .join('\n');
    const defined = new Set([...css.matchAll(/\.(orvel-[\w-]+)/g)].map((m) => m[1]));
    const missing = new Set<string>();
    for (const file of filesUnder('src/app', /\.(ts|html)$/)) {
      const text = readFileSync(file, 'utf8');
      // Static class attributes and [class.x] bindings.
      for (const m of text.matchAll(/\bclass="([^"]*)"/g)) {
        for (const name of m[1].split(/\s+/)) {
          if (name.startsWith('orvel-') && !defined.has(name)) missing.add(`${file}: ${name}`);
        }
      }
      for (const m of text.matchAll(/\[class\.(orvel-[\w-]+)\]/g)) {
        if (!defined.has(m[1])) missing.add(`${file}: ${m[1]}`);
      }
    }
    expect([...missing]).toEqual([]);
  });
});
