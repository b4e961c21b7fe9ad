import { BreakdownItem } from '../project.models';
import {
  CHART_PALETTE,
  DynamicDecimalPipe,
  combineQuantities,
  dynamicDecimal,
  lightenColor,
  rankItems,
  transformNumber,
} from './figures';

const NBSP = '\u00a0';

const item = (name: string, carbonGFA: number): BreakdownItem => ({
  id: name,
  name,
  carbon: carbonGFA * 10,
  carbonGFA,
  quantities: [],
  dataSources: [],
  percent: 0,
});

describe('rankItems', () => {
  it('colours twenty categories by rank: sixteen palette colours, then the last for all', () => {
    // Arrive in a shuffled order; rank follows carbon per m², highest first.
    const input = Array.from({ length: 20 }, (_, i) => item(`c${i}`, ((i * 7) % 20) + 1));
    const ranked = rankItems(input, true);
    expect(ranked.map((i) => i.carbonGFA)).toEqual(Array.from({ length: 20 }, (_, i) => 20 - i));
    expect(ranked.slice(0, 16).map((i) => i.color)).toEqual(CHART_PALETTE.slice(0, 16));
    expect(ranked.slice(16).map((i) => i.color)).toEqual(Array(4).fill('#E2E2E2'));
    expect(CHART_PALETTE).toHaveLength(17);
  });

  it('sets each share of the summed carbon per m² and leaves types uncoloured', () => {
    const ranked = rankItems([item('a', 1), item('b', 3)], false);
    expect(ranked.map((i) => [i.name, i.percent])).toEqual([
      ['b', 75],
      ['a', 25],
    ]);
    expect(ranked.every((i) => !('color' in i))).toBe(true);
  });

  it('gives every share 0 when the sum is 0, and reads missing figures as 0', () => {
    expect(rankItems([item('a', 0), item('b', 0)], true).map((i) => i.percent)).toEqual([0, 0]);
    const broken = [
      { ...item('nan', 0), carbonGFA: NaN },
      { ...item('none', 0), carbonGFA: undefined as unknown as number },
      item('two', 2),
    ];
    const ranked = rankItems(broken, true);
    expect(ranked[0]).toMatchObject({ name: 'two', percent: 100, color: '#EA5545' });
    expect(ranked.slice(1).map((i) => i.percent)).toEqual([0, 0]);
    expect(rankItems(null, true)).toEqual([]);
  });

  it('leaves the list it was given in its order', () => {
    const input = [item('a', 1), item('b', 3)];
    rankItems(input, true);
    expect(input.map((i) => i.name)).toEqual(['a', 'b']);
  });
});

describe('lightenColor', () => {
  it.each([
    ['#EA5545', 0.8, '#fbddda'],
    ['#000000', 0.5, '#808080'],
    ['#ffffff', 0.8, '#ffffff'],
    ['#1985C7', 0, '#1985c7'],
    ['#1985C7', 1, '#ffffff'],
    ['1985c7', 0.8, '#d1e7f4'],
  ])('%s by %d -> %s', (color, factor, expected) => {
    expect(lightenColor(color, factor)).toBe(expected);
  });

  it('hands back what is not a #rrggbb colour', () => {
    expect(lightenColor('red', 0.8)).toBe('red');
    expect(lightenColor(undefined, 0.8)).toBe('');
  });
});

describe('dynamicDecimal and transformNumber', () => {
  it.each([
    [0, '0', 0],
    [-0, '0', 0],
    [0.003, '0.003', 0.003],
    [0.05, '0.05', 0.05],
    [0.5, '0.5', 0.5],
    [0.123, '0.1', 0.1],
    [0.96, '1.0', 1],
    [1, '1', 1],
    [11.6, '12', 12],
    [999.5, `1${NBSP}000`, 1000],
    [12345.4, `12${NBSP}345`, 12345],
    [1234567.8, `1${NBSP}234${NBSP}568`, 1234568],
    [1e21, `1${NBSP}000${NBSP}000${NBSP}000${NBSP}000${NBSP}000${NBSP}000${NBSP}000`, 1e21],
    // Below 1 means negatives too: the first significant digit, no groups.
    [-0.05, '-0.05', -0.05],
    [-0.5, '-0.5', -0.5],
    [-5.4, '-5', -5],
    [-12345.4, '-12345', -12345],
    [1e-150, `0.${'0'.repeat(100)}`, 0],
  ])('%d is written %j and read back as %d', (value, shown, numeric) => {
    expect(dynamicDecimal(value)).toBe(shown);
    expect(transformNumber(value)).toBe(numeric);
  });

  it.each([[null], [undefined], [NaN], [Infinity], ['12'], [{}]])(
    '%j is written as nothing and read as 0',
    (value) => {
      expect(dynamicDecimal(value)).toBe('');
      expect(transformNumber(value)).toBe(0);
    },
  );

  it('is what the pipe writes', () => {
    expect(new DynamicDecimalPipe().transform(12345.4)).toBe(`12${NBSP}345`);
  });
});

describe('combineQuantities', () => {
  it('adds amounts of the same unit text only, in order of first appearance', () => {
    expect(
      combineQuantities([
        { amount: 12, unit: 'm²' },
        { amount: 3, unit: 'm2' },
        { amount: 4, unit: 'pcs' },
        { amount: 1.5, unit: 'm²' },
        { amount: 2, unit: 'pcs' },
      ]),
    ).toEqual([
      { icon: 'perspective-view', unit: 'm²', amount: 13.5 },
      { icon: 'perspective-view', unit: 'm2', amount: 3 },
      { icon: 'report-columns', unit: 'pcs', amount: 6 },
    ]);
  });

  it.each([
    ['m', 'ruler'],
    [' m ', 'ruler'],
    ['m3', 'cube'],
    ['m³', 'cube'],
    ['kg', 'square-3d-corner-to-corner'],
    ['M2', 'square-3d-corner-to-corner'],
    ['', 'square-3d-corner-to-corner'],
  ])('unit %j gets the icon %s and keeps its text', (unit, icon) => {
    expect(combineQuantities([{ amount: 2, unit }])).toEqual([{ icon, unit, amount: 2 }]);
  });

  it('keeps "m " apart from "m", reads a missing amount as 0 and takes no list as empty', () => {
    const combined = combineQuantities([
      { amount: 1, unit: 'm ' },
      { amount: 2, unit: 'm' },
      { amount: NaN, unit: 'm' },
      { unit: 'm' } as never,
    ]);
    expect(combined.map((q) => [q.unit, q.amount])).toEqual([
      ['m ', 1],
      ['m', 2],
    ]);
    expect(combineQuantities(undefined)).toEqual([]);
  });
});
