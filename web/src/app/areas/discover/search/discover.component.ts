import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { PageHeaderComponent } from '../../../ui/page-header/page-header.component';
import { DiscoverSearchService } from '../discover-search.service';
import { DiscoverTelemetryService } from '../discover-telemetry.service';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductFlyoutComponent } from '../product/product-flyout.component';
import { DiscoverSearchComponent } from './discover-search.component';
import { ProductFlyoutState } from './product-flyout-state';

/** The Discover area: the header with the search bar above the start or results page. */
@Component({
  selector: 'app-discover',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    RouterOutlet,
    TranslatePipe,
    PageHeaderComponent,
    DiscoverSearchComponent,
    ProductFlyoutComponent,
  ],
  // One search state, search id and open product per visit of the area.
  providers: [
    DiscoverSearchService,
    DiscoverTelemetryService,
    ProductTelemetryService,
    ProductFlyoutState,
  ],
  template: `
    <app-page-header>
      <h1 page-header-title class="orvel-heading-s">{{ 'sidebar.discover' | translate }}</h1>
      <discover-search page-header-navigation />
    </app-page-header>
    <div class="page"><router-outlet /></div>
    <!-- The product opened from a suggestion or a result card. -->
    <app-product-flyout
      [productId]="flyout.productId()"
      [product]="flyout.product()"
      (closed)="flyout.close()"
    />
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    app-page-header {
      flex: none;
    }
    discover-search {
      flex: 1;
      min-width: 0;
      max-width: 45rem;
    }
    .page {
      flex: 1;
      min-height: 0;
      display: flex;
      flex-direction: column;
    }
    .page > ::ng-deep :not(router-outlet) {
      flex: 1;
      min-height: 0;
    }
  `,
})
export class DiscoverComponent {
  protected readonly flyout = inject(ProductFlyoutState);
}
