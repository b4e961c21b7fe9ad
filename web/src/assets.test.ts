import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

describe('the pictures the pages name', () => {
  it('are all shipped in public/', () => {
    const sources = readdirSync('src/app', { withFileTypes: true, recursive: true })
      .filter((e) => e.isFile() && /\.(ts|html|css)$/.test(e.name) && !e.name.endsWith('.test.ts'))
      .map((e) => join(e.parentPath, e.name));
    const named = new Set<string>();
    for (const file of sources) {
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(
        /['"`(]\/?(assets\/[\w./-]+\.(?:png|svg|webp|jpg|webm|mp4))/g,
      )) {
        named.add(m[1]);
      }
    }
    expect(named.size).toBeGreaterThan(3);
    expect([...named].filter((path) => !existsSync(join('public', path)))).toEqual([]);
  });
});
