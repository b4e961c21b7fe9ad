import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  computed,
  forwardRef,
  effect,
  inject,
  input,
  linkedSignal,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute, NavigationEnd, Router, RouterOutlet } from '@angular/router';
import { EMPTY, Observable, catchError, filter, forkJoin, map, merge, of, switchMap } from 'rxjs';
import { LibrariesService } from '../libraries.service';
import { LibraryApiService, LibraryUserApiService } from '../library-api.service';
import { LibraryCategoryService, LibraryRefreshService } from '../library-category.service';
import { Library, LibraryCategory, LibraryUser } from '../library.models';
import { Resolved } from '../library.resolvers';
import { LibraryCategoriesHeaderComponent } from './library-categories-header.component';
import { LibraryCategoriesSidebarComponent } from './library-categories-sidebar.component';
import { LibraryPage } from './library-page';
import { LibraryLoadFailedComponent } from '../load-failed.component';

const valueOf = <T>(r: Resolved<T> | undefined): T | null => (r?.ok ? r.value : null);

/** Pages of a library that show no category list. */
const WITHOUT_SIDEBAR = new Set(['search', 'settings']);

/** The page frame of one library: header, category sidebar and the scrolling content. */
@Component({
  selector: 'library-categories',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    RouterOutlet,
    LibraryCategoriesHeaderComponent,
    LibraryCategoriesSidebarComponent,
  ],
  providers: [{ provide: LibraryPage, useExisting: forwardRef(() => LibraryCategoriesComponent) }],
  template: `
    @if (ready(); as page) {
      <library-categories-header [library]="page.library" />
      <div class="body">
        @if (showSidebar()) {
          <library-categories-sidebar
            [categories]="page.categories"
            [users]="page.users"
            [numberOfFiles]="page.library.numberOfFiles"
          />
        }
        <main #content class="content" data-test="library-content"><router-outlet /></main>
      </div>
    } @else {
      <library-load-failed
        class="failed"
        data-test="library-error"
        [retrying]="retrying()"
        (retry)="retry()"
      />
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    library-categories-header {
      flex: none;
    }
    .body {
      flex: 1;
      min-height: 0;
      display: flex;
    }
    library-categories-sidebar {
      flex: none;
    }
    .content {
      flex: 1;
      min-width: 0;
      overflow-y: auto;
    }
    .failed {
      flex: 1;
    }
  `,
})
export class LibraryCategoriesComponent implements LibraryPage {
  readonly library = input<Resolved<Library>>();
  readonly categories = input<Resolved<LibraryCategory[]>>();
  readonly users = input<Resolved<LibraryUser[]>>();

  private readonly libraries = inject(LibrariesService);
  private readonly api = inject(LibraryApiService);
  private readonly userApi = inject(LibraryUserApiService);
  private readonly categoryState = inject(LibraryCategoryService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  // The page's own copies: the route's answers, replaced by reloads.
  private readonly currentLibrary = linkedSignal(() => valueOf(this.library()));
  private readonly currentCategories = linkedSignal(() => valueOf(this.categories()));
  private readonly currentUsers = linkedSignal(() => valueOf(this.users()));
  protected readonly retrying = signal(false);
  readonly shownLibrary = this.currentLibrary.asReadonly();

  /** Everything the frame shows, or null while a part of it could not be loaded. */
  protected readonly ready = computed(() => {
    const library = this.currentLibrary();
    const categories = this.currentCategories();
    const users = this.currentUsers();
    return library && categories && users ? { library, categories, users } : null;
  });

  private readonly navigated$ = this.router.events.pipe(filter((e) => e instanceof NavigationEnd));

  protected readonly showSidebar = toSignal(this.navigated$.pipe(map(() => this.sidebarWanted())), {
    initialValue: this.sidebarWanted(),
  });

  private readonly content = viewChild<ElementRef<HTMLElement>>('content');

  constructor() {
    const refresh = inject(LibraryRefreshService);
    const destroyRef = inject(DestroyRef);

    // Opening a library (this one, or another in the same frame) clears its
    // new-file mark; another library starts from the default sort.
    let shownId: string | null = null;
    effect(() => {
      const id = this.libraryId();
      untracked(() => {
        if (!id || id === shownId) return;
        if (shownId !== null) this.categoryState.resetSort();
        shownId = id;
        this.libraries.removeNewFileIndicator(id);
      });
    });
    destroyRef.onDestroy(() => this.categoryState.resetSort());

    // The content starts at its top on every page and whenever a page asks.
    merge(this.navigated$, this.categoryState.scrollReset$)
      .pipe(takeUntilDestroyed())
      .subscribe(() => {
        const content = this.content()?.nativeElement;
        if (content) content.scrollTop = 0;
      });

    // Uploads, deleted files and renames change counts, sizes and names:
    // the latest event's answers win.
    refresh.refresh$
      .pipe(
        switchMap(() => this.reload()),
        takeUntilDestroyed(),
      )
      .subscribe();
  }

  libraryChanged(changes: Partial<Pick<Library, 'name' | 'description'>>): void {
    this.currentLibrary.update((library) => (library ? { ...library, ...changes } : library));
  }

  protected retry(): void {
    this.retrying.set(true);
    this.reload().subscribe({ complete: () => this.retrying.set(false) });
  }

  /** The library's id from the route, also while its record could not be loaded. */
  private libraryId(): string | null {
    return this.currentLibrary()?.id ?? (this.route.snapshot.paramMap.get('libraryId') || null);
  }

  /**
   * Loads the categories, the library and the list of libraries again (and
   * the members when the page has none). A part that fails keeps what the
   * page had, its toast was shown; an answer for a library no longer shown
   * is dropped.
   */
  private reload(): Observable<unknown> {
    const id = untracked(() => this.libraryId());
    if (!id) return EMPTY;
    const kept = <T>(source: Observable<T>, set: (value: T) => void) =>
      source.pipe(
        map((value) => {
          if (untracked(() => this.libraryId()) === id) set(value);
        }),
        catchError(() => of(null)),
      );
    return forkJoin([
      kept(this.api.getCategories(id), (c) => this.currentCategories.set(c)),
      kept(this.api.getLibrary(id), (l) => this.currentLibrary.set(l)),
      untracked(() => this.currentUsers())
        ? of(null)
        : kept(this.userApi.getUsers(id), (u) => this.currentUsers.set(u)),
      this.libraries.getLibraries$(),
    ]);
  }

  private sidebarWanted(): boolean {
    const path = this.route.snapshot.firstChild?.routeConfig?.path ?? '';
    return !WITHOUT_SIDEBAR.has(path);
  }
}
