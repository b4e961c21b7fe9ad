import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  input,
  output,
  untracked,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { WindowResizeService } from '../../../core/window/window-resize.service';
import { dynamicDecimal, lightenColor } from '../figures/figures';
import { BreakdownItem } from '../project.models';
import { escapeHtml } from '../../../core/toaster/toast-markup';
import { ECharts, createChart } from '../figures/charts';
import type { PieChartConfig } from './project-emission-kpis.component';

/** The value of a colour token of the page (charts need colours, not variables). */
function tokenColor(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** The tooltip of one slice; every text from the service is escaped, it is shown as HTML. */
export function pieTooltip(item: BreakdownItem): string {
  return (
    `<div style="font-weight:600;margin-bottom:6px;overflow-wrap:anywhere;white-space:normal">${escapeHtml(String(item.name ?? ''))}</div>` +
    `<div>Total CO2/m2 (GFA): ${escapeHtml(dynamicDecimal(item.carbonGFA))} kg</div>` +
    `<div>Total CO2: ${escapeHtml(dynamicDecimal(item.carbon / 1000))} ton CO2e</div>` +
    `<div>Percentage: ${escapeHtml(dynamicDecimal(item.percent))} %</div>`
  );
}

/**
 * The donut's options. A hovered slice keeps its colour while the others
 * turn lighter (each slice's own blur colour, at full opacity).
 */
export function pieOption(
  data: BreakdownItem[],
  disableAnimation: boolean,
  colours = defaultColours(),
) {
  return {
    animation: !disableAnimation,
    animationDuration: disableAnimation ? 0 : 1000,
    tooltip: {
      trigger: 'item',
      confine: true,
      backgroundColor: colours.tooltipBackground,
      borderWidth: 0,
      padding: 12,
      textStyle: { color: colours.tooltipText, fontSize: 12 },
      extraCssText: 'width:220px;white-space:normal;',
      formatter: (params: { dataIndex: number }) => {
        const item = data[params.dataIndex];
        return item ? pieTooltip(item) : '';
      },
    },
    series: [
      {
        name: 'Project Groups',
        type: 'pie',
        radius: ['70%', '81%'],
        center: ['50%', '50%'],
        label: { show: false },
        labelLine: { show: false },
        minAngle: 7,
        avoidLabelOverlap: false,
        emphasis: { focus: 'self', scale: false, label: { show: false } },
        itemStyle: { borderRadius: 9999, borderColor: '#ffffff', borderWidth: 5 },
        data: data.map((item) => {
          const color = item.color ?? '#E2E2E2';
          return {
            name: item.name,
            value: item.percent > 0 ? item.percent : 0,
            itemStyle: { color },
            emphasis: { itemStyle: { color, opacity: 1 } },
            blur: { itemStyle: { color: lightenColor(color, 0.8), opacity: 1 } },
          };
        }),
      },
    ],
  };
}

function defaultColours() {
  return {
    tooltipBackground: tokenColor('--base-100', '#2f2f2f'),
    tooltipText: tokenColor('--base-00', '#ffffff'),
  };
}

/** The breakdown donut, drawn with the chart library. */
@Component({
  selector: 'project-pie-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
  styles: `
    :host {
      display: block;
      width: 100%;
      height: 100%;
    }
  `,
})
export class ProjectPieChartComponent {
  readonly data = input.required<BreakdownItem[]>();
  readonly totalCarbon = input.required<number>();
  readonly chartConfig = input<PieChartConfig>();
  readonly activeItem = output<string | null>();
  readonly dataClick = output<BreakdownItem>();

  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private chart: ECharts | null = null;

  constructor() {
    effect(() => {
      const data = this.data() ?? [];
      const disable = !!this.chartConfig()?.disableAnimation;
      untracked(() => this.draw(data, disable));
    });
    inject(WindowResizeService)
      .resize$.pipe(takeUntilDestroyed())
      .subscribe((size) => {
        if (size) this.chart?.resize();
      });
    inject(DestroyRef).onDestroy(() => {
      this.chart?.dispose();
      this.chart = null;
    });
  }

  /** The chart of this component, once drawn (tests and the overview's bench read it). */
  get instance(): ECharts | null {
    return this.chart;
  }

  private draw(data: BreakdownItem[], disableAnimation: boolean): void {
    if (!this.chart) {
      this.chart = createChart(this.host);
      // Attached once per chart: a redraw with new options keeps these.
      this.chart.on('click', (params) => {
        const item = this.data()[params.dataIndex];
        if (item) this.dataClick.emit(item);
      });
      this.chart.on('mouseover', (params) => {
        const item = this.data()[params.dataIndex];
        this.activeItem.emit(item ? item.id : null);
      });
      this.chart.on('mouseout', () => this.activeItem.emit(null));
    }
    this.chart.setOption(pieOption(data, disableAnimation), { notMerge: true });
  }
}
