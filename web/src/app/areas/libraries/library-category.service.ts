import { Injectable, signal } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { LibraryRefreshEvent, LibrarySort } from './library.models';
import { DEFAULT_SORT, SORT_CHOICES, SortChoice, sortForChoice } from './sort-choices';

/**
 * The Libraries area's browsing state, one for all its pages: the sort (back
 * to the default when another library opens), the category shown (null for
 * "All") and the requests to scroll the page back to the top.
 */
@Injectable()
export class LibraryCategoryService {
  private readonly _sort = signal<LibrarySort>(DEFAULT_SORT);
  private readonly _choice = signal<SortChoice>(SORT_CHOICES[0]);
  private readonly _currentCategory = signal<string | null>(null);
  private readonly _scrollReset = new Subject<void>();

  readonly sort = this._sort.asReadonly();
  /** The dropdown's selected item. */
  readonly selectedChoice = this._choice.asReadonly();
  readonly currentCategory = this._currentCategory.asReadonly();
  readonly scrollReset$: Observable<void> = this._scrollReset.asObservable();
  readonly sortChoices = SORT_CHOICES;

  /** A dropdown choice by id; an id not offered selects the default. */
  changeSort(choiceId: string): void {
    const sort = sortForChoice(choiceId);
    this._choice.set(SORT_CHOICES.find((c) => c.sort === sort) ?? SORT_CHOICES[0]);
    this._sort.set(sort);
  }

  /** The category of the page; "All" (or none) is null. */
  updateCategory(category: string | null): void {
    this._currentCategory.set(category === null || category === 'All' ? null : category);
  }

  resetSort(): void {
    this._choice.set(SORT_CHOICES[0]);
    this._sort.set(DEFAULT_SORT);
  }

  scrollReset(): void {
    this._scrollReset.next();
  }
}

/**
 * The library refresh broadcast (uploads, deleted files, renamed libraries):
 * every open page hears every event and picks what concerns it.
 */
@Injectable({ providedIn: 'root' })
export class LibraryRefreshService {
  private readonly events = new Subject<LibraryRefreshEvent>();
  readonly refresh$: Observable<LibraryRefreshEvent> = this.events.asObservable();

  refresh(event: LibraryRefreshEvent): void {
    this.events.next(event);
  }
}
