import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { DataSource } from '../project.models';

/** The carbon data sources of a project, category or type: generic merged, specific one by one. */
@Component({
  selector: 'climate-data-sources',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ClimateDataSourcesComponent {
  readonly sourcesList = input<DataSource[] | null | undefined>([]);
  readonly isLoading = input(false);
}
