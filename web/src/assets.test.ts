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

describe('the drawings shipped in public/assets', () => {
  const svgs = readdirSync('public/assets', { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && e.name.endsWith('.svg'))
    .map((e) => join(e.parentPath, e.name));

  // They are shown through <img>, where a picture can neither fetch nor run
  // anything; holding them to that also keeps them working where they are
  // inlined or opened on their own.
  it('are well-formed SVG that reach nothing outside the file', () => {
    expect(svgs.length).toBeGreaterThan(5);
    const faults: string[] = [];
    for (const file of svgs) {
      const text = readFileSync(file, 'utf8');
      const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
      const root = doc.documentElement;
      if (doc.getElementsByTagName('parsererror').length || root.localName !== 'svg') {
        faults.push(`${file}: not an SVG document`);
        continue;
      }
      if (root.namespaceURI !== 'http://www.w3.org/2000/svg') faults.push(`${file}: namespace`);
      for (const el of Array.from(doc.getElementsByTagName('*'))) {
        if (['script', 'foreignObject', 'iframe'].includes(el.localName)) {
          faults.push(`${file}: <${el.localName}>`);
        }
        for (const attr of Array.from(el.attributes)) {
          if (/^on/i.test(attr.localName)) faults.push(`${file}: ${attr.name}`);
          if (attr.localName === 'href' && !attr.value.startsWith('#')) {
            faults.push(`${file}: href ${attr.value}`);
          }
        }
      }
      // Style sheets and presentation attributes: only references into the file.
      for (const m of text.matchAll(/url\(\s*['"]?([^'")\s]*)|@import/g)) {
        if (m[0] === '@import' || !m[1].startsWith('#')) faults.push(`${file}: ${m[0]}`);
      }
    }
    expect(faults).toEqual([]);
  });

  // The operating system's "reduce motion" choice reaches a style sheet, never
  // SMIL: a moving drawing animates with CSS and stops under that media query.
  it('hold still when the system asks for reduced motion', () => {
    const moving = svgs.filter((file) => /@keyframes|<animate/.test(readFileSync(file, 'utf8')));
    expect(moving.length).toBeGreaterThan(0);
    const faults = moving.filter((file) => {
      const text = readFileSync(file, 'utf8');
      return (
        /<(animate|animateTransform|animateMotion|set)\b/.test(text) ||
        !/@media\s*\(prefers-reduced-motion:\s*reduce\)\s*\{\s*\*\s*\{\s*animation:\s*none\s*!important/.test(
          text,
        )
      );
    });
    expect(faults).toEqual([]);
  });
});
