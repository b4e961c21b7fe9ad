import { ImportRecord, Project } from '../project.models';
import {
  bannerFigures,
  budgetBars,
  cleanProduct,
  emissionFigures,
  matchedShare,
  shareText,
} from './overview-figures';
import { parseWholeAtLeastOne, shortDate } from '../figures/figures';

const NBSP = '\u00a0';

describe('emission figures and budget bars', () => {
  const project = (p: Partial<Project>): Project => ({ id: 'p', name: 'P', ...p });

  it.each([
    // budget, gfa, per m², total -> budget per m², share, first bar, second bar, text, value
    [120000, 1000, 150, 150000, 120, 125, 'var(--error-50)', 100, 'over-budget', '30'],
    [120000, 1000, 100, 100000, 120, (100 / 120) * 100, 'var(--CTA-100)', 0, 'within-budget', '20'],
    [120000, 1000, 120, 120000, 120, 100, 'var(--CTA-100)', 0, 'within-budget', '0'],
    [
      5_000_000,
      1000,
      7000,
      7_000_000,
      5000,
      140,
      'var(--error-50)',
      100,
      'over-budget',
      '2' + NBSP + '000',
    ],
  ])(
    'budget %d kg on %d m² with %d kg/m²',
    (budget, gfa, perM2, total, budgetPerM2, share, firstColour, second, key, value) => {
      const f = emissionFigures(
        project({ budget, gfa, totalCarbonGFA: perM2, totalCarbon: total }),
      );
      expect(f.budgetPerM2).toBe(budgetPerM2);
      expect(f.shareOfBudget).toBeCloseTo(share as number, 9);
      const bars = budgetBars(f);
      expect(bars.first.color).toBe(firstColour);
      expect(bars.first.value).toBeCloseTo(share as number, 9);
      expect(bars.second).toEqual({ value: second, color: 'var(--error-50)', delay: '1000ms' });
      expect(bars.text).toEqual({ key: `project.overview.sustainability-budget.${key}`, value });
    },
  );

  it.each([
    ['no budget', { gfa: 1000, totalCarbonGFA: 10 }],
    ['budget null', { budget: null, gfa: 1000 }],
    ['size 0', { budget: 1000, gfa: 0 }],
    ['size missing', { budget: 1000 }],
    ['nothing at all', {}],
    [
      'not numbers',
      { budget: 'x', gfa: NaN, totalCarbon: Infinity } as unknown as Partial<Project>,
    ],
  ])('has no budget per m² and a share of 0 with %s', (_name, fields) => {
    const f = emissionFigures(project(fields));
    expect(f.budgetPerM2).toBeNull();
    expect(f.shareOfBudget).toBe(0);
    for (const v of Object.values(f)) if (v !== null) expect(Number.isFinite(v)).toBe(true);
  });

  it('keeps a negative share off the bar', () => {
    const f = emissionFigures(project({ budget: 1000, gfa: 10, totalCarbonGFA: -50 }));
    expect(budgetBars(f).first.value).toBe(0);
  });
});

describe('the update banner figures', () => {
  const sync = (r: Partial<ImportRecord>): ImportRecord => ({ id: 'i', status: 'DONE', ...r });

  it.each([
    // previous, current -> per-m² text, badge, colour, arrow
    [{ carbonGFA: 100 }, { carbonGFA: 150 }, '100 kg -> 150 kg', '50%', 'red', 'down'],
    [{ carbonGFA: 200 }, { carbonGFA: 150 }, '200 kg -> 150 kg', '25%', 'green', 'down'],
    [{ carbonGFA: 150 }, { carbonGFA: 150 }, '150 kg -> 150 kg', '0%', 'grey', null],
    // Shown values are compared, as written: 150.4 and 150.2 both read 150.
    [{ carbonGFA: 150.4 }, { carbonGFA: 150.2 }, '150 kg -> 150 kg', '0%', 'grey', null],
    [{ carbonGFA: 0 }, { carbonGFA: 80 }, '0 kg -> 80 kg', '-', 'red', 'down'],
    [{}, {}, '0 kg -> 0 kg', '0%', 'grey', null],
    [{ carbonGFA: 0.05 }, { carbonGFA: 0.5 }, '0.05 kg -> 0.5 kg', '900%', 'red', 'down'],
  ])('carbon per m² %o -> %o', (previous, current, text, badge, colour, arrow) => {
    const [perM2] = bannerFigures(sync(current), sync(previous));
    expect(perM2).toEqual({
      labelKey: 'project.overview.banner.kpi-carbon-gfa',
      text,
      badge,
      colour,
      arrow,
    });
  });

  it('writes the total with groups and its unit', () => {
    const [, total] = bannerFigures(sync({ carbon: 1_234_567.6 }), sync({ carbon: 1_000_000 }));
    expect(total.text).toBe(`1${NBSP}000${NBSP}000 kg CO₂e -> 1${NBSP}234${NBSP}568 kg CO₂e`);
    expect(total.badge).toBe('23%');
    expect(total.colour).toBe('red');
  });

  it.each([
    // previous counts, current counts -> text, badge, colour, arrow
    [[50, 50], [80, 20], '50% (50/100) → 80% (80/100)', '30%', 'green', 'up'],
    [[80, 20], [50, 50], '80% (80/100) → 50% (50/100)', '30%', 'red', 'up'],
    [[5, 5], [50, 50], '50% (5/10) → 50% (50/100)', '0%', 'grey', null],
    [[0, 0], [0, 0], '- (0/0) → - (0/0)', '0%', 'grey', null],
    [[0, 0], [3, 1], '- (0/0) → 75% (3/4)', '-', 'green', 'up'],
    [[null, null], [1, 0], '- (0/0) → 100% (1/1)', '-', 'green', 'up'],
  ])('matched %o -> %o', (before, after, text, badge, colour, arrow) => {
    const rec = ([m, u]: (number | null)[]) => sync({ mappedObjects: m, unmappedObjects: u });
    const [, , objects] = bannerFigures(rec(after), rec(before));
    expect(objects).toEqual({
      labelKey: 'project.overview.banner.kpi-objects',
      text,
      badge,
      colour,
      arrow,
    });
  });

  it('never writes NaN or Infinity, whatever the records hold', () => {
    const bad = sync({
      carbon: NaN,
      carbonGFA: Infinity,
      mappedObjects: -Infinity,
      unmappedObjects: 'x' as unknown as number,
    });
    for (const figures of [bannerFigures(bad, sync({})), bannerFigures(sync({}), bad)]) {
      for (const f of figures) expect(`${f.text} ${f.badge}`).not.toMatch(/NaN|Infinity/);
    }
  });
});

describe('small rules', () => {
  it.each([
    [0, 0, null, '-'],
    [0, 5, 0, '0'],
    [3, 1, 75, '75'],
    [1, 0, 100, '100'],
    [null, undefined, null, '-'],
  ])('matched share of %o and %o', (m, u, share, text) => {
    expect(matchedShare(m, u)).toBe(share);
    expect(shareText(matchedShare(m, u))).toBe(text);
  });

  it.each([
    ['120', 120],
    [' 7 ', 7],
    ['0', null],
    ['-3', null],
    ['1.5', null],
    ['1e3', null],
    ['', null],
    ['abc', null],
    ['99999999999999999999', null],
  ])('reads %o as a whole number of at least 1: %o', (text, value) => {
    expect(parseWholeAtLeastOne(text)).toBe(value);
  });

  it('keeps a per-m² budget whole when it is carried to a new size', () => {
    expect(cleanProduct(120, 2000)).toBe(240000);
    expect(cleanProduct(100000 / 3000, 6000)).toBe(200000);
  });

  it('dates the bars in US English', () => {
    expect(shortDate('2026-12-14T10:00:00Z')).toBe('Dec 14');
    expect(shortDate('not a date')).toBe('');
    expect(shortDate(null)).toBe('');
  });
});
