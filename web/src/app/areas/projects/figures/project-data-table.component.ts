import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { BreakdownItem } from '../project.models';

/** The breakdown table: sortable columns, search, rows that navigate or explain. */
@Component({
  selector: 'project-data-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectDataTableComponent {
  readonly data = input.required<BreakdownItem[]>();
  readonly title = input.required<string>();
  readonly name = input.required<string>();
  readonly active = input<string | null>();
  readonly isLoading = input.required<boolean>();
  readonly showIndicator = input(true);
  readonly showBackButton = input(false);
  readonly enableSearch = input(false);
  readonly navigateOnClick = input(false);
  readonly showHelpButton = input(false);
  readonly categoryName = input<string>();
  readonly typeName = input<string>();
  readonly itemClicked = output<BreakdownItem>();
}
