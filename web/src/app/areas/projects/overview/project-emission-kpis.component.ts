import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { BreakdownItem, Project } from '../project.models';

export interface PieChartConfig {
  navigation: { enabled: boolean };
  disableAnimation?: boolean;
}

export interface QuantityBreakdown {
  title: string;
  items: { icon: string; unit: string; amount: number }[];
}

/** The emissions card: the donut, CO2e per m², totals against the budget, size or a quantity breakdown. */
@Component({
  selector: 'project-emission-kpis',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectEmissionKpisComponent {
  readonly project = input.required<Project | null>();
  readonly projectData = input.required<BreakdownItem[]>();
  readonly title = input.required<string>();
  readonly isLoading = input.required<boolean>();
  readonly showBudget = input(true);
  readonly quantityBreakdown = input<QuantityBreakdown | null>(null);
  readonly pieChartConfig = input<PieChartConfig>({ navigation: { enabled: true } });
  readonly pieChartDataClick = output<BreakdownItem>();
  readonly activeCategory = output<string | null>();
}
