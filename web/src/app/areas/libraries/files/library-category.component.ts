import { DecimalPipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
} from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { Observable, Subscription, of, tap } from 'rxjs';
import { DropdownComponent, DropdownItem } from '../../../ui/dropdown/dropdown.component';
import { InfiniteScrollComponent } from '../../../ui/infinite-scroll/infinite-scroll.component';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { LibraryCategoryService, LibraryRefreshService } from '../library-category.service';
import { LibraryFileApiService } from '../library-file-api.service';
import { LibraryFileList, NEXT_PAGE_MARGIN } from '../library-file-list';
import {
  Library,
  LibraryFile,
  LibraryFilePage,
  LibraryRefreshEvent,
  LibrarySort,
  hasPermission,
} from '../library.models';
import { Resolved } from '../library.resolvers';
import { showsStartBanner } from '../revit-banner';
import { SORT_CHOICES, sameSort } from '../sort-choices';
import { LibraryTourComponent } from '../tour/library-tour.component';
import { LibraryCategoriesBannerComponent } from './library-categories-banner.component';
import { LibraryFileCardComponent } from './library-file-card.component';
import { ALL_CATEGORY, categoryFilter } from './library-files.resolvers';
import { LibraryRecentUploadsComponent } from './library-recent-uploads.component';
import { LibraryLoadFailedComponent } from '../load-failed.component';

/**
 * One category of a library (or "All"): its files in the area's sort, 50 at
 * a time as the member scrolls. The first page comes resolved with the
 * route; a sort change, an upload to this library or a retry loads it again.
 * On "All" the start banner and the recent uploads stand above the list.
 */
@Component({
  selector: 'library-category',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    DecimalPipe,
    TranslatePipe,
    DropdownComponent,
    InfiniteScrollComponent,
    LoadingComponent,
    LibraryCategoriesBannerComponent,
    LibraryFileCardComponent,
    LibraryRecentUploadsComponent,
    LibraryTourComponent,
  ],
  template: `
    @if (libraryValue(); as lib) {
      <div class="page">
        @if (showBanner()) {
          <library-categories-banner [library]="lib" />
        }
        @if (recent().length > 0) {
          <library-recent-uploads
            [library]="lib"
            [recentUploads]="recent()"
            (fileDeleted)="onDeleted($event, true)"
          />
        }

        @if (firstPageFailed()) {
          @if (list.loading()) {
            <app-loading size="l" class="first-load" />
          } @else {
            <library-load-failed data-test="files-error" (retry)="reload()" />
          }
        } @else if (list.items().length > 0) {
          <section>
            <div class="list-head">
              <h2 class="orvel-heading-s name" data-test="category-name">{{ categoryName() }}</h2>
              <span class="total orvel-body-s text-light" data-test="files-total">{{
                'x-files' | translate: { number: (list.totalItems() | number) }
              }}</span>
              <orvel-dropdown
                class="sort"
                data-test="sort-files"
                placement="right"
                [items]="sortItems()"
                [placeholder]="'sort-files.item-title' | translate"
                (selectedId)="categories.changeSort($event)"
              />
            </div>
            <app-infinite-scroll
              [loading]="list.pageLoading()"
              [rootMargin]="nextPageMargin"
              (loadMore)="list.loadNext()"
            >
              <div class="grid" [class.reloading]="list.loading()">
                @for (file of list.items(); track file.id) {
                  <library-file-card
                    [library]="lib"
                    [file]="file"
                    [showCategoryButton]="isAll()"
                    (deleted)="onDeleted($event, false)"
                  />
                }
              </div>
            </app-infinite-scroll>
          </section>
        } @else if (list.loading()) {
          <app-loading size="l" class="first-load" />
        }
      </div>
      @if (showTour() && canUpload()) {
        <app-library-tour [library]="lib" />
      }
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .page {
      display: flex;
      flex-direction: column;
      gap: 2rem;
      padding: 1.5rem 2rem 2rem;
    }
    .list-head {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      margin-bottom: 1rem;
    }
    .name {
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    /* A long category name gives way: the count and the sort keep their width. */
    .total {
      flex: none;
      white-space: nowrap;
    }
    .sort {
      flex: none;
      margin-left: auto;
    }
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(11rem, 1fr));
      gap: 1rem;
    }
    .grid.reloading {
      opacity: 0.5;
      pointer-events: none;
    }
    .first-load {
      height: 12rem;
    }
  `,
})
export class LibraryCategoryComponent {
  readonly library = input<Resolved<Library> | null>(null);
  readonly showTour = input(false);
  readonly category = input<string>(ALL_CATEGORY);
  readonly files = input<Resolved<LibraryFilePage> | null>(null);
  readonly recentUploads = input<Resolved<LibraryFile[]> | null>(null);

  protected readonly categories = inject(LibraryCategoryService);
  private readonly refresh = inject(LibraryRefreshService);
  private readonly api = inject(LibraryFileApiService);
  private readonly translate = inject(TranslateService);

  protected readonly list = new LibraryFileList();
  protected readonly nextPageMargin = NEXT_PAGE_MARGIN;
  protected readonly firstPageFailed = signal(false);
  protected readonly recent = signal<readonly LibraryFile[]>([]);
  /** Whether the recent uploads are known: the banner does not guess from a failed request. */
  private readonly recentKnown = signal(true);

  protected readonly libraryValue = computed(() => {
    const r = this.library();
    return r?.ok ? r.value : null;
  });
  private readonly libraryId = computed(() => this.libraryValue()?.id ?? null);
  protected readonly isAll = computed(() => this.category() === ALL_CATEGORY);
  protected readonly canUpload = computed(() => hasPermission(this.libraryValue(), 'upload'));
  protected readonly showBanner = computed(
    () =>
      this.recentKnown() && showsStartBanner(categoryFilter(this.category()), this.recent().length),
  );

  private readonly labels = toSignal(
    this.translate.stream(['all', ...SORT_CHOICES.map((c) => c.label)]) as Observable<
      Record<string, string>
    >,
    { initialValue: {} as Record<string, string> },
  );
  protected readonly categoryName = computed(() =>
    this.isAll() ? (this.labels()['all'] ?? ALL_CATEGORY) : this.category(),
  );
  protected readonly sortItems = computed<DropdownItem[]>(() => {
    const selected = this.categories.selectedChoice().id;
    const labels = this.labels();
    return this.categories.sortChoices.map((c) => ({
      id: c.id,
      text: labels[c.label] ?? c.label,
      selected: c.id === selected,
    }));
  });

  /** The sort the list shows (or is loading); a different one in the service asks for a reload. */
  private shownSort: LibrarySort | null = null;
  /** Library and category of the files the list holds; a first page for another that fails is an error state. */
  private shownScope: string | null = null;
  private recentRequest: Subscription | null = null;

  constructor() {
    // Each resolved first page (on opening, another category or library) is shown as it came.
    effect(() => {
      const files = this.files();
      const category = this.category();
      const recent = this.recentUploads();
      untracked(() => {
        this.categories.updateCategory(category);
        this.recentRequest?.unsubscribe();
        this.recent.set(recent?.ok ? recent.value : []);
        this.recentKnown.set(recent?.ok === true);
        this.show(files);
      });
    });

    // A sort chosen after opening loads the first page in that order.
    effect(() => {
      const sort = this.categories.sort();
      untracked(() => {
        if (this.shownSort && !sameSort(sort, this.shownSort)) this.reload();
      });
    });

    this.refresh.refresh$.pipe(takeUntilDestroyed()).subscribe((event) => this.onRefresh(event));
    inject(DestroyRef).onDestroy(() => {
      this.list.cancel();
      this.recentRequest?.unsubscribe();
    });
  }

  /** Loads the first page again in the current sort (a retry, a new sort, an upload). */
  protected reload(): void {
    const libraryId = this.libraryId();
    if (libraryId === null) return;
    this.shownSort = this.categories.sort();
    this.list.load(this.query(libraryId, this.category(), this.shownSort, null));
  }

  /** A card's file was deleted: everyone hears it, and it leaves this page at once. */
  protected onDeleted(fileId: string, fromRecentUploads: boolean): void {
    const libraryId = this.libraryId();
    if (libraryId === null) return;
    // A recent upload belongs to the whole library, counted in its total even while not loaded.
    this.list.removeFile(fileId, fromRecentUploads && this.isAll());
    this.recent.update((files) => files.filter((f) => f.id !== fileId));
    this.refresh.refresh({ type: 'deleteFile', libraryId, fileId });
  }

  private show(files: Resolved<LibraryFilePage> | null): void {
    const libraryId = this.libraryId();
    this.shownSort = this.categories.sort();
    if (libraryId === null || files === null) return;
    if (!files.ok) {
      this.list.cancel();
      this.firstPageFailed.set(true);
      return;
    }
    this.list.load(this.query(libraryId, this.category(), this.shownSort, files.value));
  }

  /**
   * The list's question for one category in one sort. `firstPage`, when
   * given, answers the first page (the resolved one); later pages, and every
   * first page after that, are asked for.
   */
  private query(
    libraryId: string,
    category: string,
    sort: LibrarySort,
    firstPage: LibraryFilePage | null,
  ) {
    let given = firstPage;
    const scope = JSON.stringify([libraryId, category]);
    const shown = () => {
      this.shownScope = scope;
      this.firstPageFailed.set(false);
    };
    return {
      key: JSON.stringify([libraryId, category, sort.order, sort.field]),
      load: (cursor: string | null): Observable<LibraryFilePage> => {
        if (cursor === null && given) {
          const page = given;
          given = null;
          shown();
          return of(page);
        }
        const request = this.api.getFilesPaginated(
          libraryId,
          categoryFilter(category),
          cursor,
          sort,
        );
        if (cursor !== null) return request;
        return request.pipe(
          tap({
            next: shown,
            // The files of another category or library must not stand under this one's name;
            // the same files in another order may stay (the sort failed, the list did not).
            error: () => this.firstPageFailed.set(this.shownScope !== scope),
          }),
        );
      },
    };
  }

  private onRefresh(event: LibraryRefreshEvent): void {
    const libraryId = this.libraryId();
    if (libraryId === null || event.libraryId !== libraryId) return;
    if (event.type === 'upload') {
      this.reload();
      this.categories.scrollReset();
    }
    // Recent uploads belong to the whole library's page; a new library has none yet
    // and learns of its first ones here.
    if (this.isAll()) this.reloadRecentUploads(libraryId);
  }

  private reloadRecentUploads(libraryId: string): void {
    this.recentRequest?.unsubscribe();
    this.recentRequest = this.api.getRecentUploads(libraryId).subscribe({
      next: (files) => {
        this.recent.set(files);
        this.recentKnown.set(true);
      },
      error: () => undefined, // the channel has shown why; the old ones stay
    });
  }
}
