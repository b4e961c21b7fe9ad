import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { BreakdownItem } from '../project.models';
import type { PieChartConfig } from './project-emission-kpis.component';

/** The breakdown donut, drawn with the chart library. */
@Component({
  selector: 'project-pie-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectPieChartComponent {
  readonly data = input.required<BreakdownItem[]>();
  readonly totalCarbon = input.required<number>();
  readonly chartConfig = input<PieChartConfig>();
  readonly activeItem = output<string | null>();
  readonly dataClick = output<BreakdownItem>();
}
