import { ChangeDetectionStrategy, Component } from '@angular/core';
/** The project's syncs, five at a time, as a bar chart against the budget and a table. */
@Component({
  selector: 'app-project-sync-history',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectSyncHistoryComponent {}
