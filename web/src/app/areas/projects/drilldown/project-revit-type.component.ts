import { ChangeDetectionStrategy, Component } from '@angular/core';
/** One Revit type of a project: its elements and what they were matched to. */
@Component({
  selector: 'project-revit-type',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectRevitTypeComponent {}
