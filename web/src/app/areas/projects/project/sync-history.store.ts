import { Injectable, inject, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { Observable, firstValueFrom } from 'rxjs';
import { ImportsPage } from '../project.models';
import { ProjectStore } from './project.store';

/** How many syncs a page of the history holds. */
export const IMPORTS_PAGE_SIZE = 5;

/** The project's syncs, one page of five at a time; the overview and the history share it. */
@Injectable()
export class SyncHistoryStore {
  private readonly store = inject(ProjectStore);

  readonly imports = signal<ImportsPage | null>(null);
  readonly imports$: Observable<ImportsPage | null> = toObservable(this.imports);
  readonly isLoadingImports = signal(true);
  /**
   * The page whose request failed last, until the next request: the store
   * keeps the page shown before (and stays loading), so a page that shows
   * the syncs offers a retry instead of waiting for nothing.
   */
  readonly failedPage = signal<number | null>(null);

  private fetchNumber = 0;

  constructor() {
    void this.getImports(1);
  }

  /** Loads a page; a failed load leaves the page shown before as it was and names itself in `failedPage`. */
  async getImports(page = 1): Promise<void> {
    if (this.store.projectId() === null) {
      return;
    }
    const number = ++this.fetchNumber;
    this.isLoadingImports.set(true);
    this.failedPage.set(null);
    try {
      const answer = await firstValueFrom(this.store.getProjectImports(page, IMPORTS_PAGE_SIZE));
      if (number === this.fetchNumber) {
        this.imports.set(answer);
        this.isLoadingImports.set(false);
      }
    } catch (err) {
      console.error("Could not load the project's syncs:", err);
      if (number === this.fetchNumber) this.failedPage.set(page);
    }
  }
}
