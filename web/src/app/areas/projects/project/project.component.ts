import { ChangeDetectionStrategy, Component } from '@angular/core';
/** One project: header, actions, navigation and the sync flow around its pages. */
@Component({
  selector: 'project',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectComponent {}
