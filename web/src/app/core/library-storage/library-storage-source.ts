import { Injectable, Signal, signal } from '@angular/core';

/** The storage figures of the user's own library. */
export interface LibraryStorage {
  libraryId: string;
  libraryName: string;
  /** 0 to 100 (more when over quota). */
  percentageUsedSpace: number;
  /** Bytes. */
  usedSpace: number;
  /** Bytes. */
  totalSpace: number;
  hasAvailableSpace: boolean;
}

/**
 * Where the storage indicator and Discover read the user's own library from.
 * The libraries area provides the real source (it knows when the list and
 * the library change), wired in the app's providers:
 *
 *   { provide: LibraryStorageSource, useExisting: LibraryStorageService }
 *
 * The default, for a shell or a test without that area, knows no library,
 * so the indicator stays hidden and nothing can be added to a library.
 */
@Injectable({ providedIn: 'root', useFactory: () => new NoLibraryStorage() })
export abstract class LibraryStorageSource {
  /** Null until the user's own library is known. */
  abstract readonly storage: Signal<LibraryStorage | null>;

  /**
   * A file was added to a library from elsewhere (Discover): the libraries
   * are loaded again and the library is marked as having new files.
   */
  abstract fileAdded(libraryId: string): void;
}

class NoLibraryStorage extends LibraryStorageSource {
  readonly storage = signal<LibraryStorage | null>(null).asReadonly();
  fileAdded(): void {
    // No libraries to reload or mark.
  }
}
