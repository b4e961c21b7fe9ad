import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-projects-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `<h1>{{ 'sidebar.projects' | translate }}</h1>`,
  styles: `
    :host {
      display: block;
      padding: 1.5rem 2rem;
    }
  `,
})
export class ProjectsPage {}
