import { readFileSync } from 'node:fs';
import { PATHS, buildIconCss, subsetCss } from '../../tools/icons.mjs';

describe('the icon style sheet', () => {
  it('holds the icons the sources use, each one Iconoir has', () => {
    const { css, unknown } = buildIconCss('.');
    // Unknown names are misspelt classes that would draw nothing.
    expect(unknown).toEqual([]);
    // The build rewrites the file; a build that skipped that step would miss
    // the icons added since.
    expect(readFileSync(PATHS.output, 'utf8') === css, 'stale: run "npm run generate"').toBe(true);
  });

  it('keeps the shared rule and only the named icons', () => {
    const pkg = readFileSync(PATHS.source, 'utf8');
    const { css, kept, unknown } = subsetCss(pkg, ['check', 'no-such-icon', 'arrow-left']);
    expect(kept).toEqual(['check', 'arrow-left']);
    expect(unknown).toEqual(['no-such-icon']);
    expect(css).toContain("*[class*=' iconoir-']::before");
    expect([...css.matchAll(/\.iconoir-([a-z0-9-]+)::before\{/g)].map((m) => m[1])).toEqual([
      'check',
      'arrow-left',
    ]);
    expect(css).toMatch(/^\/\*[^]*?\*\/\n@layer orvel-styles \{/);
  });
});
