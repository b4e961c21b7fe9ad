import { ImportRecord } from '../project.models';
import {
  BAR_COLOR,
  OVER_BUDGET_COLOR,
  historyChartOption,
} from './project-sync-history-bar-chart.component';
import { dateTime } from '../figures/figures';
import { budgetPerM2, budgetShare, matchedShare, wholePercent } from './sync-history';

const sync = (id: string, fields: Partial<ImportRecord> = {}): ImportRecord => ({
  id,
  status: 'DONE',
  createdAt: '2026-12-14T09:05:00',
  ...fields,
});

/** The parts of the chart's option the tests read, typed loosely. */
function chart(records: ImportRecord[], budgetm2: number | null) {
  const option = historyChartOption(records, budgetm2, 'No data yet') as Record<string, any>;
  const series = option['series'][0];
  return {
    option,
    slots: option['xAxis'].data as string[],
    colours: series.data.map((d: any) => d.itemStyle.color) as string[],
    yMax: option['yAxis'].max as number | undefined,
    yName: option['yAxis'].name as string,
    budgetLine: series.markLine?.data?.[0]?.yAxis as number | undefined,
    tooltip: (params: object) => option['tooltip'].formatter(params) as string,
  };
}

describe('budget per m²', () => {
  it.each([
    [{ budget: 120_000, gfa: 1_000 }, 120],
    [{ budget: null, gfa: 1_000 }, null],
    [{ budget: 120_000, gfa: 0 }, null],
    [{ budget: 120_000, gfa: null }, null],
    [{ budget: 0, gfa: 1_000 }, null],
    [{ budget: -5, gfa: 1_000 }, null],
  ])('%o -> %s', (fields, expected) => {
    expect(budgetPerM2({ id: 'p', name: 'P', ...fields })).toBe(expected);
  });
});

describe('share of the budget', () => {
  it.each([
    [80, 100, { over: false, percent: 80 }],
    [100, 100, { over: false, percent: 100 }],
    [130, 100, { over: true, percent: 30 }],
    [0, 100, { over: false, percent: 0 }],
  ])('%s kg against %s kg per m²', (carbonGFA, budgetm2, expected) => {
    const share = budgetShare(carbonGFA, budgetm2)!;
    expect(share.over).toBe(expected.over);
    expect(share.percent).toBeCloseTo(expected.percent, 9);
  });

  it('has no share without a budget or a figure', () => {
    expect(budgetShare(80, null)).toBeNull();
    expect(budgetShare(null, 100)).toBeNull();
    expect(budgetShare(Number.NaN, 100)).toBeNull();
    expect(budgetShare('80', 100)).toBeNull();
  });
});

describe('matched share', () => {
  it.each([
    [80, 20, '80%', 100],
    [2, 1, '67%', 3],
    [0, 0, '-', 0],
    [1, 0, '100%', 1],
  ])('%s matched, %s not -> %s of %s', (mapped, unmapped, text, total) => {
    const share = matchedShare(mapped, unmapped)!;
    expect(wholePercent(share.share)).toBe(text);
    expect(share.total).toBe(total);
  });

  it('needs both counts', () => {
    expect(matchedShare(5, null)).toBeNull();
    expect(matchedShare(undefined, 5)).toBeNull();
  });
});

describe('sync dates', () => {
  it('reads US English with a 24-hour clock, nothing when unreadable', () => {
    expect(dateTime('2026-12-14T21:05:00')).toBe('Dec 14, 2026, 21:05');
    expect(dateTime('not a date')).toBe('');
    expect(dateTime(null)).toBe('');
  });
});

describe('history chart', () => {
  it('keeps five slots for a single sync, its bar in the first', () => {
    const c = chart([sync('a', { carbonGFA: 50 })], null);
    expect(c.slots).toEqual(['Dec 14', '', '', '', '']);
    expect(c.colours).toEqual([BAR_COLOR]);
  });

  it('has a slot for every sync of a longer page', () => {
    expect(
      chart(
        Array.from({ length: 7 }, (_, i) => sync(`s${i}`)),
        null,
      ).slots,
    ).toHaveLength(7);
  });

  it('colours by the budget and lets the axis grow past a budget that is exceeded', () => {
    const c = chart([sync('a', { carbonGFA: 80 }), sync('b', { carbonGFA: 130 })], 100);
    expect(c.colours).toEqual([BAR_COLOR, OVER_BUDGET_COLOR]);
    // Automatic: the axis reaches the highest bar (130), above the budget line.
    expect(c.yMax).toBeUndefined();
    expect(c.budgetLine).toBe(100);
  });

  it('raises the axis to a budget above every bar so its line stays in view', () => {
    const c = chart([sync('a', { carbonGFA: 80 }), sync('b', { carbonGFA: 130 })], 200);
    expect(c.yMax).toBe(200);
    expect(c.budgetLine).toBe(200);
    expect(c.colours).toEqual([BAR_COLOR, BAR_COLOR]);
  });

  it('is all grey with no budget line without a budget', () => {
    const c = chart([sync('a', { carbonGFA: 80 }), sync('b', { carbonGFA: 1e9 })], null);
    expect(c.colours).toEqual([BAR_COLOR, BAR_COLOR]);
    expect(c.budgetLine).toBeUndefined();
    expect(c.yMax).toBeUndefined();
  });

  it('says there is no data and drops the axis name when no sync has a figure', () => {
    const c = chart([sync('a'), sync('b', { carbonGFA: null })], 100);
    expect(c.option['graphic']).toMatchObject([{ type: 'text', style: { text: 'No data yet' } }]);
    expect(c.yName).toBe('');
    const withData = chart([sync('a', { carbonGFA: 1 })], null);
    expect(withData.option['graphic']).toEqual([]);
    expect(withData.yName).toBe('CO₂e/m²');
  });

  it('writes each figure a sync has into its tooltip', () => {
    const records = [
      sync('a', { carbon: 12_345_000, carbonGFA: 123.4, mappedObjects: 80, unmappedObjects: 20 }),
      sync('b', { mappedObjects: 0, unmappedObjects: 0 }),
    ];
    const c = chart(records, 100);
    expect(c.tooltip({ componentType: 'series', dataIndex: 0 })).toBe(
      '<b>Dec 14, 2026, 09:05</b><br/>Total CO2: 12\u00a0345 ton CO2e<br/>' +
        'Total CO2/m2 (GFA): 123 kg<br/>Model View Matched Objects: 80%',
    );
    expect(c.tooltip({ componentType: 'series', dataIndex: 1 })).toBe(
      '<b>Dec 14, 2026, 09:05</b><br/>Model View Matched Objects: -',
    );
    expect(c.tooltip({ componentType: 'markLine' })).toBe('<b>Budget:</b> 100 kg');
  });
});
