import { Injectable, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { Observable } from 'rxjs';
import { ImportsPage } from '../project.models';

/** The project's syncs, one page of five at a time; the overview and the history share it. */
@Injectable()
export class SyncHistoryStore {
  readonly imports = signal<ImportsPage | null>(null);
  readonly imports$: Observable<ImportsPage | null> = toObservable(this.imports);
  readonly isLoadingImports = signal(true);

  getImports(_page = 1): Promise<void> {
    return Promise.resolve();
  }
}
