import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  afterRenderEffect,
  inject,
  input,
  viewChild,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslateService } from '@ngx-translate/core';
import { ChartOption, ECharts, createChart } from '../figures/charts';
import { dateTime, dynamicDecimal, shortDate } from '../figures/figures';
import { ImportRecord } from '../project.models';
import { figure, matchedShare, wholePercent } from './sync-history';

export const OVER_BUDGET_COLOR = '#F7697B';
export const BAR_COLOR = '#A1A1A1';
/** The chart always offers room for a full page of five syncs. */
const MIN_SLOTS = 5;

/** A small flag at the start of the budget line. */
const BUDGET_ICON =
  'image://data:image/svg+xml;utf8,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">' +
      '<path fill="#bb0a21" d="M3 1.5h1.5v13H3zM5 2h8l-2.5 3.5L13 9H5z"/></svg>',
  );

const AXIS_TEXT = { color: '#636B63', fontSize: 12, fontFamily: 'Inter' } as const;

/** The tooltip of one sync: its date and time, then each figure it has. */
function syncTooltip(record: ImportRecord): string {
  const lines = [`<b>${dateTime(record.createdAt)}</b>`];
  const carbon = figure(record.carbon);
  const carbonGFA = figure(record.carbonGFA);
  const matched = matchedShare(record.mappedObjects, record.unmappedObjects);
  if (carbon !== null) lines.push(`Total CO2: ${dynamicDecimal(carbon / 1000)} ton CO2e`);
  if (carbonGFA !== null) lines.push(`Total CO2/m2 (GFA): ${dynamicDecimal(carbonGFA)} kg`);
  // A share of nothing counted reads "-", never "NaN%".
  if (matched) lines.push(`Model View Matched Objects: ${wholePercent(matched.share)}`);
  // Only numbers and dates written here go into the markup, never a text from the service.
  return lines.join('<br/>');
}

/**
 * The chart of one page of syncs: a bar of carbon per m² each, red when over
 * the budget per m², and the budget as a dashed line the y axis always reaches.
 */
export function historyChartOption(
  records: ImportRecord[],
  budgetm2: number | null,
  noDataText: string,
): ChartOption {
  const values = records.map((r) => figure(r.carbonGFA));
  const present = values.filter((v): v is number => v !== null);
  const hasData = present.length > 0;
  const slots = Math.max(MIN_SLOTS, records.length);
  const days = Array.from({ length: slots }, (_, i) =>
    i < records.length ? shortDate(records[i].createdAt) : '',
  );
  const keepsBudgetVisible = budgetm2 !== null && present.every((v) => budgetm2 > v);

  return {
    animation: true,
    // The margins hold the axis labels inside them.
    grid: {
      left: 42,
      right: 42,
      top: 68,
      bottom: 24,
      outerBoundsMode: 'same',
      outerBoundsContain: 'axisLabel',
    },
    graphic: hasData
      ? []
      : [
          {
            type: 'text',
            left: 'center',
            top: 'middle',
            style: { text: noDataText, fontSize: 20, fill: '#a1a1a1' },
          },
        ],
    tooltip: {
      trigger: 'item',
      position: 'top',
      confine: true,
      backgroundColor: '#2F2F2F',
      borderWidth: 0,
      textStyle: { color: '#FFF', fontSize: 12, fontFamily: 'Inter' },
      extraCssText: 'width: 220px; white-space: normal;',
      formatter: (params) => {
        const p = Array.isArray(params) ? params[0] : params;
        if (p?.componentType === 'markLine') {
          return `<b>Budget:</b> ${dynamicDecimal(budgetm2)} kg`;
        }
        const record = records[p?.dataIndex ?? -1];
        return record ? syncTooltip(record) : '';
      },
    },
    xAxis: {
      type: 'category',
      data: days,
      axisTick: { show: false },
      axisLine: { lineStyle: { color: '#E9E9E8' } },
      axisLabel: { ...AXIS_TEXT, interval: 0 },
    },
    yAxis: {
      type: 'value',
      name: hasData ? 'CO₂e/m²' : '',
      nameLocation: 'end',
      nameGap: 45,
      nameTextStyle: { ...AXIS_TEXT, fontWeight: 600, align: 'right', verticalAlign: 'top' },
      axisLine: { show: false },
      axisTick: { show: false },
      splitLine: { lineStyle: { color: '#E9E9E8' } },
      axisLabel: { ...AXIS_TEXT },
      max: keepsBudgetVisible ? budgetm2 : undefined,
    },
    series: [
      {
        type: 'bar',
        barWidth: 16,
        itemStyle: { borderRadius: 2 },
        data: values.map((v) => ({
          value: v ?? '-',
          itemStyle: {
            color: v !== null && budgetm2 !== null && v > budgetm2 ? OVER_BUDGET_COLOR : BAR_COLOR,
          },
        })),
        markLine:
          budgetm2 === null
            ? undefined
            : {
                animation: false,
                silent: false,
                symbol: [BUDGET_ICON, 'none'],
                symbolSize: 16,
                symbolRotate: 0,
                symbolOffset: [
                  [-50, 0],
                  [0, 0],
                ],
                label: { show: false },
                lineStyle: { type: [7, 10], color: BAR_COLOR, width: 2 },
                emphasis: { lineStyle: { width: 2 } },
                data: [{ yAxis: budgetm2 }],
              },
      },
    ],
  };
}

/** Syncs of a page as bars against the budget per m²; drawn with the page's size. */
@Component({
  selector: 'project-sync-history-bar-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #chart class="chart" data-test="sync-history-chart"></div>`,
  styles: `
    :host {
      display: block;
    }
    .chart {
      width: 100%;
      height: 20rem;
    }
  `,
})
export class ProjectSyncHistoryBarChartComponent {
  readonly budgetm2 = input<number | null>(null);
  readonly data = input<ImportRecord[] | null>([]);

  private readonly element = viewChild.required<ElementRef<HTMLElement>>('chart');
  private chart: ECharts | null = null;

  constructor() {
    const noData = toSignal(
      inject(TranslateService).stream('project.sync-history.bar-chart.no-data'),
      {
        initialValue: '',
      },
    );

    // The first run draws the chart into its element; later runs draw the new page into it.
    afterRenderEffect(() => {
      const records = this.data();
      const option = historyChartOption(
        (Array.isArray(records) ? records : []).filter((r) => !!r && typeof r === 'object'),
        this.budgetm2(),
        String(noData() ?? ''),
      );
      this.chart ??= createChart(this.element().nativeElement);
      this.chart.setOption(option, { notMerge: true });
    });

    // Follows its element rather than only the window: the page grows into
    // its width after the chart was first drawn (the page transition lays it
    // out narrow), and a window resize reaches the element too. The redraw
    // waits for the next frame, so it never changes the layout the observer
    // is still reporting on.
    let frame = 0;
    const resizes = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => this.chart?.resize());
    });
    afterNextRender(() => resizes.observe(this.element().nativeElement));

    inject(DestroyRef).onDestroy(() => {
      resizes.disconnect();
      cancelAnimationFrame(frame);
      this.chart?.dispose();
      this.chart = null;
    });
  }
}
