import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-discover-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `<h1>{{ 'sidebar.discover' | translate }}</h1>`,
  styles: `
    :host {
      display: block;
      padding: 1.5rem 2rem;
    }
  `,
})
export class DiscoverPage {}
