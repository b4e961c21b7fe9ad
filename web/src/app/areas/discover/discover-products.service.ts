import { DestroyRef, Injectable, Injector, inject, signal } from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import {
  Observable,
  Subscription,
  catchError,
  combineLatest,
  distinctUntilChanged,
  map,
  of,
  share,
  switchMap,
  tap,
} from 'rxjs';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { DiscoverSearchService } from './discover-search.service';
import { DiscoverTelemetryService } from './discover-telemetry.service';
import {
  DiscoverSearchState,
  FacetEntry,
  Pagination,
  Product,
  ProductPage,
} from './discover.models';
import { ProductSearchApiService } from './product-search-api.service';
import {
  RESULTS_PAGE_SIZE,
  allSubCategories,
  mergeSubCategoryFacet,
  searchParamsOf,
} from './search-query';

/** A search as the results page runs it; pages are tagged with it. */
interface RunningSearch {
  seq: number;
  state: DiscoverSearchState;
}

/**
 * The results of the current search, one page of 48 at a time. Each new
 * search (or project location) cancels whatever the previous one still had
 * on its way, so a slow old answer never replaces a newer one, and a further
 * page is appended only to the search it was asked for.
 */
@Injectable()
export class DiscoverProductsService {
  private readonly search = inject(DiscoverSearchService);
  private readonly api = inject(ProductSearchApiService);
  private readonly telemetry = inject(DiscoverTelemetryService);
  private readonly store = inject(LocalStoreService);

  readonly products = signal<Product[]>([]);
  /** The first page is on its way. */
  readonly loading = signal(false);
  /** A further page is on its way. */
  readonly pageLoading = signal(false);
  readonly pagination = signal<Pagination | null>(null);
  readonly subCategories = signal<FacetEntry[]>([]);

  private seq = 0;
  private current: RunningSearch | null = null;
  /** The search whose pages the list shows; a search whose first page failed has none. */
  private paged: RunningSearch | null = null;
  private nextPage: Subscription | null = null;
  private completeSubCategories: FacetEntry[] | null = null;

  constructor() {
    const destroyRef = inject(DestroyRef);
    const location$ = toObservable(this.store.projectLocation, { injector: inject(Injector) }).pipe(
      distinctUntilChanged(),
    );
    const searches$ = combineLatest([this.search.searchParams$, location$]).pipe(
      map(([state]): RunningSearch => ({ seq: ++this.seq, state })),
      share(),
    );

    searches$
      .pipe(
        tap((search) => this.begin(search)),
        switchMap((search) =>
          this.api.getProducts(searchParamsOf(search.state, { pageSize: RESULTS_PAGE_SIZE })).pipe(
            map((page) => ({ search, page })),
            catchError(() => of({ search, page: null })),
          ),
        ),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe(({ search, page }) => this.firstPage(search, page));

    searches$
      .pipe(
        switchMap((search) => this.subCategoryFacet$(search.state)),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((facet) => this.subCategories.set(facet));

    destroyRef.onDestroy(() => this.nextPage?.unsubscribe());
  }

  /**
   * Asks for the page after the current one: only while no page is on its
   * way and the last page has not been reached.
   */
  loadNextPage(): void {
    const search = this.current;
    const pagination = this.pagination();
    // After a failed first page the list still shows the previous search:
    // its next page must not be asked for under the new one.
    if (!search || search !== this.paged || this.loading() || this.pageLoading() || !pagination)
      return;
    if (pagination.page >= pagination.totalPages) return;
    this.pageLoading.set(true);
    const params = searchParamsOf(search.state, {
      pageSize: RESULTS_PAGE_SIZE,
      page: pagination.page + 1,
    });
    this.nextPage = this.api.getProducts(params).subscribe({
      next: (page) => {
        if (this.current !== search) return;
        this.products.update((products) => [...products, ...(page?.data ?? [])]);
        if (page?.meta) this.pagination.set(page.meta);
      },
      error: () => {
        if (this.current === search) this.pageLoading.set(false);
      },
      complete: () => {
        if (this.current === search) this.pageLoading.set(false);
      },
    });
  }

  private begin(search: RunningSearch): void {
    this.current = search;
    this.nextPage?.unsubscribe();
    this.nextPage = null;
    this.pageLoading.set(false);
    this.loading.set(true);
  }

  private firstPage(search: RunningSearch, page: ProductPage | null): void {
    if (this.current !== search) return;
    this.loading.set(false);
    if (page === null) return; // the list keeps its previous content
    this.paged = search;
    this.products.set(page.data ?? []);
    this.pagination.set(page.meta ?? null);
    this.telemetry.filtersChanged(search.state);
  }

  private subCategoryFacet$(state: DiscoverSearchState): Observable<FacetEntry[]> {
    const complete$ = this.completeSubCategories
      ? of(this.completeSubCategories)
      : this.api.getCategories().pipe(
          map(allSubCategories),
          tap((all) => (this.completeSubCategories = all)),
        );
    const params = searchParamsOf({ ...state, subCategory: null });
    return complete$.pipe(
      switchMap((complete) =>
        this.api
          .getCategories(params)
          .pipe(
            map((categories) => mergeSubCategoryFacet(categories, complete, state.subCategory)),
          ),
      ),
      catchError(() => of(this.subCategories())),
    );
  }
}
