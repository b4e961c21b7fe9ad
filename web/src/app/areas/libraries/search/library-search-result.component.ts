import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
} from '@angular/core';
import { Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import {
  EMPTY,
  MonoTypeOperatorFunction,
  Observable,
  concat,
  defer,
  mergeMap,
  of,
  tap,
} from 'rxjs';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { uuidV4 } from '../../../core/uuid';
import { EmptyComponent } from '../../../ui/empty/empty.component';
import { InfiniteScrollComponent } from '../../../ui/infinite-scroll/infinite-scroll.component';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { LibraryFileCardComponent } from '../files/library-file-card.component';
import { LibraryRefreshService } from '../library-category.service';
import { LibraryFileApiService } from '../library-file-api.service';
import { LibraryFileList, NEXT_PAGE_MARGIN } from '../library-file-list';
import { Library, LibraryFilePage } from '../library.models';
import { Resolved } from '../library.resolvers';
import { LibrarySearchCategoryToggleComponent } from './library-search-category-toggle.component';
import { libraryPage } from './library-search.component';
import { LibraryFileSearchEvent } from '../library-telemetry';
import { LibraryLoadFailedComponent } from '../load-failed.component';

/** One search: what the address asks for. */
interface SearchRun {
  libraryId: string;
  searchId: string;
  query: string;
  /** Null: the whole library. */
  category: string | null;
}

/** Runs `then` after each value has reached the subscriber. */
function afterEach<T>(then: () => void): MonoTypeOperatorFunction<T> {
  return (source) =>
    source.pipe(
      mergeMap((value) =>
        concat(
          of(value),
          defer(() => {
            then();
            return EMPTY;
          }),
        ),
      ),
    );
}

const asFlag = (v: unknown) => v === true || v === 'true';

/**
 * The files of a library that match a search, page by page as the member
 * scrolls. The first page comes resolved with the address; a new address
 * (another term, category choice or search id) is a new search.
 */
@Component({
  selector: 'library-search-result',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    TranslatePipe,
    EmptyComponent,
    InfiniteScrollComponent,
    LoadingComponent,
    LibraryFileCardComponent,
    LibrarySearchCategoryToggleComponent,
  ],
  template: `
    <header class="head">
      @if (category(); as category) {
        <library-search-category-toggle
          [category]="category"
          [isCategory]="isCategory()"
          (useCategory)="searchAgain($event)"
        />
      }
      <h2 class="orvel-heading-s term" data-test="search-heading">
        {{ 'showing-results-for' | translate }} "{{ query() }}"
      </h2>
      @if (!failed()) {
        <p class="orvel-body-m text-light">
          {{ 'showing' | translate }}
          <span data-test="search-total">{{
            'x-files' | translate: { number: list.totalItems() }
          }}</span>
        </p>
      }
    </header>

    @if (failed()) {
      <library-load-failed data-test="search-error" (retry)="retry()" />
    } @else if (list.loading()) {
      <app-loading />
    } @else if (list.items().length === 0) {
      <div class="state" data-test="search-empty">
        <app-empty
          noFilter
          header="library-search.suggestions.no-results"
          text="search.search-tip"
        />
        <button
          type="button"
          class="orvel-button medium"
          data-test="search-in-discover"
          (click)="searchInDiscover()"
        >
          {{ 'library-search.results.empty.cta' | translate }}
        </button>
      </div>
    } @else {
      <app-infinite-scroll
        [loading]="list.pageLoading()"
        [rootMargin]="nearEnd"
        (loadMore)="list.loadNext()"
      >
        <div class="grid">
          @if (libraryValue(); as library) {
            @for (file of list.items(); track file.id) {
              <library-file-card
                [library]="library"
                [file]="file"
                [searchId]="run().searchId"
                (deleted)="fileDeleted($event)"
              />
            }
          }
        </div>
      </app-infinite-scroll>
    }
  `,
  styles: `
    :host {
      display: block;
      padding: 1.5rem 2rem 2rem;
    }
    .head {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.5rem;
      margin-bottom: 1.5rem;
    }
    .term {
      overflow-wrap: anywhere;
    }
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(13rem, 1fr));
      gap: 1rem;
    }
    .state {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 1rem;
      padding-bottom: 2rem;
    }
  `,
})
export class LibrarySearchResultComponent {
  readonly library = input<Resolved<Library> | null>(null);
  readonly files = input<Resolved<LibraryFilePage> | null>(null);
  readonly searchId = input<string | null>(null);
  readonly query = input<string | null>(null);
  readonly category = input<string | null>(null);
  readonly isCategorySearch = input(false, { transform: asFlag });
  /** From the address, in case the library itself could not be read. */
  readonly libraryId = input<string | null>(null);

  private readonly api = inject(LibraryFileApiService);
  private readonly router = inject(Router);
  private readonly telemetry = inject(TelemetryService);
  private readonly refresh = inject(LibraryRefreshService);

  readonly list = new LibraryFileList();
  /** The first page could not be loaded. */
  protected readonly failed = signal(false);
  /** Pages are asked for when the end of the list is this close. */
  protected readonly nearEnd = NEXT_PAGE_MARGIN;

  protected readonly libraryValue = computed(() => {
    const library = this.library();
    return library?.ok ? library.value : null;
  });
  protected readonly isCategory = computed(() => this.isCategorySearch() && !!this.category());
  protected readonly run = computed((): SearchRun => ({
    libraryId: this.libraryValue()?.id ?? this.libraryId() ?? '',
    searchId: this.searchId() ?? '',
    query: this.query() ?? '',
    category: this.isCategory() ? this.category() : null,
  }));
  /** The search id whose opening has been reported. */
  private reported: string | null = null;

  constructor() {
    effect(() => {
      const files = this.files();
      const run = this.run();
      untracked(() => {
        if (!files) return;
        if (files.ok) this.show(run, of(files.value));
        else this.failedToOpen();
      });
    });
  }

  /** Asks for the first page again, after it failed. */
  protected retry(): void {
    this.show(this.run(), null);
  }

  /** The same term, with or without the category: a new search. */
  protected searchAgain(inCategory: boolean): void {
    const run = this.run();
    void this.router.navigate(libraryPage(run.libraryId, 'search'), {
      queryParams: {
        query: run.query,
        category: this.category(),
        isCategorySearch: inCategory,
        searchId: uuidV4(),
      },
    });
  }

  protected searchInDiscover(): void {
    void this.router.navigate(['/app/discover/products'], {
      queryParams: { searchTerm: this.query() ?? '' },
    });
  }

  /** A card's file is gone: every page hears of it, this list drops it and counts one less. */
  protected fileDeleted(fileId: string): void {
    const { libraryId } = this.run();
    this.refresh.refresh({ type: 'deleteFile', libraryId, fileId });
    this.list.removeFile(fileId);
  }

  /** Shows a search from its first page: the resolved one, or asked for now (null). */
  private show(run: SearchRun, firstPage: Observable<LibraryFilePage> | null): void {
    this.failed.set(false);
    this.list.load({
      key: JSON.stringify(run),
      load: (cursor) => {
        const first = cursor === null;
        const page$ =
          first && firstPage
            ? firstPage
            : this.api.getSearchResultPaginated(run.libraryId, run.query, run.category, cursor);
        return page$.pipe(
          tap({ error: () => first && this.failed.set(true) }),
          afterEach(() => this.report(run, first)),
        );
      },
    });
  }

  private failedToOpen(): void {
    this.list.cancel();
    this.failed.set(true);
  }

  /** Each page shown is reported; a first page only when it opens a new search. */
  private report(run: SearchRun, firstPage: boolean): void {
    if (firstPage && this.reported === run.searchId) return;
    this.reported = run.searchId;
    this.telemetry.send(
      new LibraryFileSearchEvent(
        run.libraryId,
        run.searchId,
        run.query,
        run.category,
        this.list.totalItems(),
        this.list.items().length,
      ),
    );
  }
}
