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
 * Where the storage indicator reads the user's own library from. The
 * libraries area provides the real source (it knows when the list and the
 * library change); this default knows no library, so the indicator stays
 * hidden.
 *
 *   { provide: LibraryStorageSource, useExisting: LibraryStorageService }
 */
@Injectable({ providedIn: 'root', useFactory: () => new NoLibraryStorage() })
export abstract class LibraryStorageSource {
  /** Null until the user's own library is known. */
  abstract readonly storage: Signal<LibraryStorage | null>;
}

class NoLibraryStorage extends LibraryStorageSource {
  readonly storage = signal<LibraryStorage | null>(null).asReadonly();
}
