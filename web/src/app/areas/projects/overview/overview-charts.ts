// The chart library as the overview uses it: only the pie and bar series, the
// tooltip and grid, drawn as SVG, so nothing more of it reaches the bundle.
import { BarChart, PieChart } from 'echarts/charts';
import { GridComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { SVGRenderer } from 'echarts/renderers';

echarts.use([PieChart, BarChart, GridComponent, TooltipComponent, SVGRenderer]);

export { echarts };
export type ECharts = echarts.ECharts;

/** The value of a colour token of the page (charts need colours, not variables). */
export function tokenColor(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** A chart drawn as SVG into the element. */
export function createChart(element: HTMLElement): ECharts {
  return echarts.init(element, undefined, { renderer: 'svg' });
}
