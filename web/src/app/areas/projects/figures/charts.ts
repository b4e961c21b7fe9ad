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
import type { ComposeOption, ECharts } from 'echarts/core';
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
