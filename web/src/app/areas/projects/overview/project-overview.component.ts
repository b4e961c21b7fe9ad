import { ChangeDetectionStrategy, Component } from '@angular/core';
/** The overview of a project: emissions, budget, size, matched elements, sources, syncs and the breakdown. */
@Component({
  selector: 'project-overview',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectOverviewComponent {}
