import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { DiscoverSearchService } from './discover-search.service';
import { DiscoverTelemetryService } from './discover-telemetry.service';
import { ProductTelemetryService } from './product-telemetry.service';

@Component({
  selector: 'app-discover-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  // One search state and search id per visit of the area.
  providers: [DiscoverSearchService, DiscoverTelemetryService, ProductTelemetryService],
  template: `<h1>{{ 'sidebar.discover' | translate }}</h1>`,
  styles: `
    :host {
      display: block;
      padding: 1.5rem 2rem;
    }
  `,
})
export class DiscoverPage {}
