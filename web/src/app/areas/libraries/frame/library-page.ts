import { Signal } from '@angular/core';
import { Library } from '../library.models';

/**
 * The library a library page shows, as its frame last loaded it or a page
 * saved it. The route's record is read once per visit of the library; pages
 * opened later in the same visit (the settings after a rename) read this.
 * Provided by the frame (`library-categories`) to the pages in its outlet.
 */
export abstract class LibraryPage {
  abstract readonly shownLibrary: Signal<Library | null>;
  /** Takes changes the member saved, before the service's record is loaded again. */
  abstract libraryChanged(changes: Partial<Pick<Library, 'name' | 'description'>>): void;
}
