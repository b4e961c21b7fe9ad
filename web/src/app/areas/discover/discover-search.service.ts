import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, convertToParamMap } from '@angular/router';
import {
  Observable,
  Subject,
  catchError,
  distinctUntilChanged,
  filter,
  map,
  of,
  shareReplay,
  startWith,
  switchMap,
  tap,
} from 'rxjs';
import { DiscoverCategory } from './discover-categories';
import { DiscoverTelemetryService } from './discover-telemetry.service';
import { DiscoverSearchState, FacetEntry, Product } from './discover.models';
import { ProductSearchApiService } from './product-search-api.service';
import {
  SEARCH_QUERY_KEYS,
  SUGGESTIONS_PAGE_SIZE,
  mergeFileTypeFacet,
  parseSearchState,
  renewsSearchId,
  sameSearchState,
  searchParamsOf,
} from './search-query';

/** The Discover start page and results page. */
export const DISCOVER_HOME_PATH = '/app/discover';
export const DISCOVER_RESULTS_PATH = '/app/discover/products';

/** Element whose scroll position goes back to the top on every new search. */
export const RESULTS_SCROLL_ELEMENT_ID = 'products-scroll-element';

/** A suggestion needs at least this many characters. */
export const MIN_SUGGESTION_TERM = 2;
export const MAX_SEARCH_TERM = 255;

export function isValidSearchTerm(term: string): boolean {
  return term.length >= MIN_SUGGESTION_TERM && term.length <= MAX_SEARCH_TERM;
}

/**
 * The Discover search as the page address holds it. Back and forward replay
 * searches because nothing but the address is the source of truth: every
 * change goes through the router, and the state is read back from it.
 * One per visit of the area.
 */
@Injectable()
export class DiscoverSearchService {
  private readonly router = inject(Router);
  private readonly api = inject(ProductSearchApiService);
  private readonly telemetry = inject(DiscoverTelemetryService);

  readonly searchTerm = signal('');
  readonly category = signal<DiscoverCategory | null>(null);
  readonly subCategory = signal<string | null>(null);
  readonly fileTypes = signal<string[]>([]);
  readonly availableFileTypes = signal<FacetEntry[]>([]);

  /** The search state of the address, once per change of its query. */
  readonly searchParams$: Observable<DiscoverSearchState>;

  private previous: DiscoverSearchState | null = null;
  private completeFileTypes: FacetEntry[] | null = null;
  private readonly fileTypeRefresh = new Subject<DiscoverSearchState>();

  constructor() {
    const destroyRef = inject(DestroyRef);
    this.searchParams$ = this.router.events.pipe(
      filter((e) => e instanceof NavigationEnd),
      startWith(null),
      map(() => this.router.parseUrl(this.router.url).queryParams),
      map((params) => parseSearchState(convertToParamMap(params))),
      distinctUntilChanged(sameSearchState),
      tap((state) => this.take(state)),
      // Ends with the visit, so the router is not watched after it.
      takeUntilDestroyed(destroyRef),
      shareReplay({ bufferSize: 1, refCount: false }),
    );
    this.searchParams$.subscribe();

    // A newer search cancels the facet request of the one before.
    this.fileTypeRefresh
      .pipe(
        switchMap((state) => this.fileTypeFacet$(state)),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((facet) => this.availableFileTypes.set(facet));
  }

  /** The current state, as last read from the address. */
  state(): DiscoverSearchState {
    return {
      searchTerm: this.searchTerm(),
      category: this.category(),
      subCategory: this.subCategory(),
      fileTypes: this.fileTypes(),
    };
  }

  /** The first 8 products for a term within the current filters. */
  getSuggestions$(term: string): Observable<Product[]> {
    const params = searchParamsOf(
      { ...this.state(), searchTerm: term },
      { pageSize: SUGGESTIONS_PAGE_SIZE },
    );
    return this.api.getProducts(params).pipe(map((page) => page?.data ?? []));
  }

  /**
   * Suggestions for a stream of keystrokes: each new text cancels the
   * request for the one before, an invalid text clears the list, and a
   * failed request shows nothing (its toast is enough).
   */
  suggestionsFor$(terms: Observable<string>): Observable<Product[]> {
    return terms.pipe(
      switchMap((term) =>
        isValidSearchTerm(term)
          ? this.getSuggestions$(term).pipe(catchError(() => of([] as Product[])))
          : of([] as Product[]),
      ),
    );
  }

  /**
   * Runs a search: the start page when neither a term nor a category is
   * set, else the results with these values merged into the address.
   */
  submit(values: {
    searchTerm: string;
    category: DiscoverCategory | null;
    fileTypes: string[];
  }): Promise<boolean> {
    if (values.searchTerm === '' && values.category === null) {
      return this.router.navigate([DISCOVER_HOME_PATH]);
    }
    return this.router.navigate([DISCOVER_RESULTS_PATH], {
      queryParams: {
        [SEARCH_QUERY_KEYS.category]: values.category?.code ?? null,
        [SEARCH_QUERY_KEYS.searchTerm]: values.searchTerm === '' ? null : values.searchTerm,
        [SEARCH_QUERY_KEYS.fileTypeIds]: values.fileTypes.length > 0 ? values.fileTypes : null,
      },
      queryParamsHandling: 'merge',
    });
  }

  /**
   * A category chosen in the bar (null: all categories) runs the search with
   * the text in the bar's field, and drops the sub-category.
   */
  chooseCategory(category: DiscoverCategory | null, searchTerm: string): Promise<boolean> {
    if (searchTerm === '' && category === null) {
      return this.router.navigate([DISCOVER_HOME_PATH]);
    }
    const fileTypes = this.fileTypes();
    return this.router.navigate([DISCOVER_RESULTS_PATH], {
      queryParams: {
        [SEARCH_QUERY_KEYS.category]: category?.code ?? null,
        [SEARCH_QUERY_KEYS.searchTerm]: searchTerm === '' ? null : searchTerm,
        [SEARCH_QUERY_KEYS.fileTypeIds]: fileTypes.length > 0 ? fileTypes : null,
        [SEARCH_QUERY_KEYS.subCategory]: null,
      },
      queryParamsHandling: 'merge',
    });
  }

  /**
   * File types applied from the bar run the search with the text in the
   * bar's field; with no text and no category they are only remembered on
   * the start page.
   */
  applyFileTypes(fileTypes: string[], searchTerm: string): Promise<boolean> {
    if (searchTerm === '' && this.category() === null) {
      return this.router.navigate([DISCOVER_HOME_PATH], {
        queryParams: fileTypes.length > 0 ? { [SEARCH_QUERY_KEYS.fileTypeIds]: fileTypes } : {},
      });
    }
    return this.submit({ searchTerm, category: this.category(), fileTypes });
  }

  /** The sub-category filter of the results page (null resets it). */
  chooseSubCategory(code: string | null): Promise<boolean> {
    return this.router.navigate([], {
      queryParams: { [SEARCH_QUERY_KEYS.subCategory]: code },
      queryParamsHandling: 'merge',
    });
  }

  /** The bar's close button: back to the start page with nothing set. */
  close(): Promise<boolean> {
    return this.router.navigate([DISCOVER_HOME_PATH]);
  }

  private take(state: DiscoverSearchState): void {
    if (renewsSearchId(this.previous, state)) {
      this.telemetry.updateSearchId();
    }
    this.previous = state;
    this.searchTerm.set(state.searchTerm);
    this.category.set(state.category);
    this.subCategory.set(state.subCategory);
    this.fileTypes.set(state.fileTypes);
    this.fileTypeRefresh.next(state);
    document.getElementById(RESULTS_SCROLL_ELEMENT_ID)?.scrollTo?.({ top: 0 });
  }

  private fileTypeFacet$(state: DiscoverSearchState): Observable<FacetEntry[]> {
    const complete$ = this.completeFileTypes
      ? of(this.completeFileTypes)
      : this.api.fileTypes().pipe(tap((all) => (this.completeFileTypes = all)));
    const current = searchParamsOf({ ...state, fileTypes: [] });
    return complete$.pipe(
      switchMap((complete) =>
        this.api
          .fileTypes(current)
          .pipe(map((facet) => mergeFileTypeFacet(facet, complete, state.fileTypes))),
      ),
      // The list keeps what it showed; the failure has shown its toast.
      catchError(() => of(this.availableFileTypes())),
    );
  }
}
