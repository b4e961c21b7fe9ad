import { ChangeDetectionStrategy, Component } from '@angular/core';
/** One Revit category of a project: its types. */
@Component({
  selector: 'project-revit-category',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectRevitCategoryComponent {}
