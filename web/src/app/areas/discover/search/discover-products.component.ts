import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { toObservable, toSignal } from '@angular/core/rxjs-interop';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { Observable, of, switchMap } from 'rxjs';
import { escapeHtml } from '../../../core/toaster/toast-markup';
import { EmptyComponent } from '../../../ui/empty/empty.component';
import { InfiniteScrollComponent } from '../../../ui/infinite-scroll/infinite-scroll.component';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { DiscoverProductsService } from '../discover-products.service';
import { DiscoverSearchService, RESULTS_SCROLL_ELEMENT_ID } from '../discover-search.service';
import { resultsHeading } from '../discover-labels';
import { Product } from '../discover.models';
import { DiscoverFiltersComponent } from './discover-filters.component';
import { ProductCardComponent, TwoLineTagComponent } from './product-card.component';
import { ProductFlyoutState } from './product-flyout-state';

/** How close the end of the grid comes to view before the next page is asked for. */
const NEXT_PAGE_MARGIN = { top: 0, right: 0, bottom: 500, left: 0 };

/** The results of the search in the address, 48 at a time. */
@Component({
  selector: 'discover-products',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    DecimalPipe,
    TranslatePipe,
    EmptyComponent,
    InfiniteScrollComponent,
    LoadingComponent,
    DiscoverFiltersComponent,
    ProductCardComponent,
    TwoLineTagComponent,
  ],
  providers: [DiscoverProductsService],
  template: `
    <div class="scroll" [id]="scrollId">
      <div class="head">
        @if (heading(); as markup) {
          <h2 class="orvel-heading-s heading" data-test="results-heading" [innerHTML]="markup"></h2>
        }
        @if (results.pagination(); as pagination) {
          <app-two-line-tag
            [name]="'showing' | translate"
            [value]="'x-products' | translate: { number: (pagination.totalCount | number) }"
          />
        }
      </div>
      <app-discover-filters [subCategories]="results.subCategories()" />

      @if (results.products().length > 0) {
        <app-infinite-scroll
          [loading]="results.pageLoading() && !results.loading()"
          [rootMargin]="nextPageMargin"
          (loadMore)="results.loadNextPage()"
        >
          <div class="grid" [class.loading]="results.loading()">
            @for (product of results.products(); track $index) {
              <app-product-card
                [product]="product"
                [shimmer]="results.loading()"
                [attr.data-product-id]="product.id"
                (click)="open(product)"
              />
            }
          </div>
        </app-infinite-scroll>
      } @else if (results.loading()) {
        <app-loading size="l" class="first-load" />
      } @else {
        <app-empty [noFilter]="noFilter()" />
      }
    </div>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      min-height: 0;
    }
    .scroll {
      flex: 1;
      min-height: 0;
      overflow-y: auto;
      padding: 1.5rem 2rem 2rem;
    }
    .head {
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 1rem;
      margin-bottom: 1rem;
    }
    .heading {
      min-width: 0;
      overflow-wrap: anywhere;
    }
    app-discover-filters {
      margin-bottom: 1.25rem;
    }
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(11rem, 1fr));
      gap: 1.5rem 1rem;
    }
    .first-load {
      height: 12rem;
    }
  `,
})
export class DiscoverProductsComponent {
  protected readonly results = inject(DiscoverProductsService);
  private readonly search = inject(DiscoverSearchService);
  private readonly translate = inject(TranslateService);
  private readonly flyout = inject(ProductFlyoutState);

  protected readonly scrollId = RESULTS_SCROLL_ELEMENT_ID;
  protected readonly nextPageMargin = NEXT_PAGE_MARGIN;

  /**
   * The heading with its values emphasised. Only the translation's own text
   * is markup; the term and the category name go in escaped.
   */
  protected readonly heading = toSignal(
    toObservable(
      computed(() => resultsHeading(this.search.searchTerm(), this.search.category())),
    ).pipe(
      switchMap((text) => {
        if (!text) return of(null);
        const params: Record<string, string> = {};
        for (const [key, value] of Object.entries(text.params ?? {})) {
          params[key] = `<strong>${escapeHtml(String(value))}</strong>`;
        }
        return this.translate.stream(text.key, params) as Observable<string>;
      }),
    ),
    { initialValue: null },
  );

  protected readonly noFilter = computed(
    () => this.search.fileTypes().length === 0 && this.search.subCategory() === null,
  );

  protected open(product: Product): void {
    if (this.results.loading()) return;
    this.flyout.open(product);
  }
}
