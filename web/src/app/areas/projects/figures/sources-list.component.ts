import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { DataSource } from '../project.models';

/** Rows of data sources with their share. */
@Component({
  selector: 'sources-list',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class SourcesListComponent {
  readonly sources = input.required<DataSource[]>();
  readonly pressable = input(true);
  readonly pressed = output<void>();
}
