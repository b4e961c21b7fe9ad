import { Injectable, inject, signal } from '@angular/core';
import { EMPTY, catchError, map, switchMap } from 'rxjs';
import {
  LibraryStorage,
  LibraryStorageSource,
} from '../../core/library-storage/library-storage-source';
import { LibrariesService } from './libraries.service';
import { Library } from './library.models';

export function toLibraryStorage(library: Library): LibraryStorage {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return {
    libraryId: library.id,
    libraryName: library.name ?? '',
    percentageUsedSpace: n(library.percentageUsedSpace),
    usedSpace: n(library.usedSpace),
    totalSpace: n(library.totalSpace),
    hasAvailableSpace: library.hasAvailableSpace === true,
  };
}

/**
 * The member's own library as the storage indicator and Discover see it:
 * fetched again (`getMyLibraryMetaInfo`) every time the list of libraries is
 * loaded, the newest answer winning. Without an own library it is null; a
 * failed fetch keeps what was known (its toast has been shown).
 */
@Injectable({ providedIn: 'root' })
export class LibraryStorageService extends LibraryStorageSource {
  private readonly libraries = inject(LibrariesService);
  private readonly _storage = signal<LibraryStorage | null>(null);
  readonly storage = this._storage.asReadonly();

  constructor() {
    super();
    this.libraries.libraries$
      .pipe(
        switchMap(() => {
          if (this.libraries.getMyLibrary() === null) {
            this._storage.set(null);
            return EMPTY;
          }
          return this.libraries.getMyLibraryMetaInfo().pipe(
            map((library) => (library ? toLibraryStorage(library) : null)),
            catchError(() => EMPTY),
          );
        }),
      )
      .subscribe((storage) => this._storage.set(storage));
  }

  fileAdded(libraryId: string): void {
    this.libraries.addNewFileIndicator(libraryId);
    this.libraries.getLibraries$().subscribe();
  }
}
