import { ChangeDetectionStrategy, Component } from '@angular/core';
/** The project's name, size, budget, local Revit file and deletion. */
@Component({
  selector: 'project-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class ProjectSettingsComponent {}
