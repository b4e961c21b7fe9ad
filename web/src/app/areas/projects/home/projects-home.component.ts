import { ChangeDetectionStrategy, Component } from '@angular/core';
/** The list of the user's projects. */
@Component({
  selector: 'projects-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectsHomeComponent {}
