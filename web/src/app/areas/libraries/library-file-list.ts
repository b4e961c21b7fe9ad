import { signal } from '@angular/core';
import { Observable, Subscription } from 'rxjs';
import { LibraryFile, LibraryFilePage } from './library.models';

/** How close the end of a list comes to view before its next page is asked for. */
export const NEXT_PAGE_MARGIN = { top: 0, right: 0, bottom: 500, left: 0 };

/** Asks for one page of a list; `cursor` null is the first page. */
export type PageLoader = (cursor: string | null) => Observable<LibraryFilePage>;

/** What a list shows, named by what asked for it (library, category, sort or query). */
export interface ListQuery {
  key: string;
  load: PageLoader;
}

/**
 * The files of a category or of a search, page by page. Latest wins: a new
 * query cancels whatever the previous one still had on its way, and an
 * answer is taken only for the query it was asked for. One page load runs at
 * a time; paging stops when the service gives no next cursor, gives one it
 * gave before, or when `totalItems` are loaded. A failed first page leaves
 * the list as it was (its toast has been shown) and pages no further.
 */
export class LibraryFileList {
  private readonly _items = signal<readonly LibraryFile[]>([]);
  private readonly _totalItems = signal(0);
  private readonly _loading = signal(false);
  private readonly _pageLoading = signal(false);
  private readonly _query = signal<string | null>(null);

  readonly items = this._items.asReadonly();
  readonly totalItems = this._totalItems.asReadonly();
  /** The first page is on its way. */
  readonly loading = this._loading.asReadonly();
  /** A further page is on its way. */
  readonly pageLoading = this._pageLoading.asReadonly();
  /** The key of the query the items belong to. */
  readonly query = this._query.asReadonly();

  private current: ListQuery | null = null;
  private nextCursor: string | null = null;
  private seenCursors = new Set<string>();
  private request: Subscription | null = null;

  /** Shows the first page of a query (again, when it is the same one: a reload). */
  load(query: ListQuery): void {
    this.cancel();
    this.current = query;
    this.nextCursor = null;
    this._loading.set(true);
    this.request = query.load(null).subscribe({
      next: (page) => {
        if (this.current !== query) return;
        this._items.set(page.items);
        this._totalItems.set(page.totalItems);
        this._query.set(query.key);
        this.seenCursors = new Set();
        this.takeCursor(page.nextCursor);
      },
      error: () => this.settle(query),
      complete: () => this.settle(query),
    });
  }

  /** Whether another page may be asked for. */
  hasMore(): boolean {
    return (
      this.current !== null &&
      this._query() === this.current.key &&
      this.nextCursor !== null &&
      this._items().length < this._totalItems()
    );
  }

  /** Asks for the next page, unless one is on its way or the end is reached. */
  loadNext(): void {
    const query = this.current;
    if (!query || this._loading() || this._pageLoading() || !this.hasMore()) return;
    const cursor = this.nextCursor!;
    this.seenCursors.add(cursor);
    this._pageLoading.set(true);
    this.request = query.load(cursor).subscribe({
      next: (page) => {
        if (this.current !== query) return;
        this._items.update((items) => [...items, ...page.items]);
        this._totalItems.set(page.totalItems);
        this.takeCursor(page.nextCursor);
      },
      error: () => this.settle(query),
      complete: () => this.settle(query),
    });
  }

  /**
   * A file deleted from the list: gone at once, and the total one lower.
   * `counted` says the file was in the total even if no page of it is loaded
   * yet (deleted from elsewhere on the page), so the total drops anyway.
   */
  removeFile(fileId: string, counted = false): void {
    const before = this._items().length;
    this._items.update((items) => items.filter((f) => f.id !== fileId));
    if (counted || this._items().length < before) {
      this._totalItems.update((n) => Math.max(0, n - 1));
    }
  }

  /** Stops what is on its way; the list keeps what it shows. */
  cancel(): void {
    this.request?.unsubscribe();
    this.request = null;
    this._loading.set(false);
    this._pageLoading.set(false);
  }

  private takeCursor(cursor: string | null): void {
    this.nextCursor = cursor !== null && !this.seenCursors.has(cursor) ? cursor : null;
  }

  private settle(query: ListQuery): void {
    if (this.current !== query) return;
    this._loading.set(false);
    this._pageLoading.set(false);
  }
}
