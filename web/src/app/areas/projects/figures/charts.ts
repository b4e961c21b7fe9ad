// The chart library as the projects area uses it: only the pie and bar
// charts, the parts they need and the SVG renderer. Only this area imports
// this file, so the library lands in the area's lazy chunk and never in the
// initial JavaScript. A chart that needs another part adds it here.
import type { BarSeriesOption, PieSeriesOption } from 'echarts/charts';
import { BarChart, PieChart } from 'echarts/charts';
import type {
  GraphicComponentOption,
  GridComponentOption,
  MarkLineComponentOption,
  TooltipComponentOption,
} from 'echarts/components';
import {
  GraphicComponent,
  GridComponent,
  MarkLineComponent,
  TooltipComponent,
} from 'echarts/components';
import type { ComposeOption, ECharts, EChartsCoreOption } from 'echarts/core';
import { DestroyRef, ElementRef, Signal, effect, inject, untracked } from '@angular/core';
import { init, use } from 'echarts/core';
import { SVGRenderer } from 'echarts/renderers';

export type { ECharts };

/** The options a chart of this area may set. */
export type ChartOption = ComposeOption<
  | BarSeriesOption
  | PieSeriesOption
  | GraphicComponentOption
  | GridComponentOption
  | MarkLineComponentOption
  | TooltipComponentOption
>;

let registered = false;

/**
 * A chart drawn as SVG into `host`. The caller disposes it
 * (`chart.dispose()`) with its component.
 *
 *     const chart = createChart(this.host.nativeElement);
 *     chart.setOption(option, { notMerge: true });
 */
export function createChart(host: HTMLElement): ECharts {
  if (!registered) {
    use([
      BarChart,
      PieChart,
      GraphicComponent,
      GridComponent,
      MarkLineComponent,
      TooltipComponent,
      SVGRenderer,
    ]);
    registered = true;
  }
  return init(host, null, { renderer: 'svg' });
}

/**
 * Keeps a chart drawn with `option()` in the element `host()`, for a card
 * whose chart element comes and goes (a placeholder stands in while it
 * loads): the chart goes with its element, is made again in a new one, is
 * drawn again when the option changes, and is disposed with the component.
 * Call it in an injection context; it returns the current chart, if any.
 *
 *     private readonly chart = chartInElement(this.chartHost, () => option(this.data()));
 */
export function chartInElement(
  host: Signal<ElementRef<HTMLElement> | undefined>,
  option: () => EChartsCoreOption,
): () => ECharts | null {
  let chart: ECharts | null = null;
  const dispose = () => {
    chart?.dispose();
    chart = null;
  };
  effect(() => {
    const element = host()?.nativeElement;
    const next = option();
    untracked(() => {
      if (!element) {
        dispose();
        return;
      }
      if (!chart || chart.getDom() !== element) {
        dispose();
        chart = createChart(element);
      }
      chart.setOption(next, { notMerge: true });
    });
  });
  inject(DestroyRef).onDestroy(dispose);
  return () => chart;
}
