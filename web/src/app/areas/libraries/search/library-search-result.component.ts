import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The files of a library that match a search. */
@Component({
  selector: 'library-search-result',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibrarySearchResultComponent {
  readonly library = input<unknown>();
  readonly files = input<unknown>();
  readonly searchId = input<unknown>();
  readonly query = input<unknown>();
  readonly category = input<unknown>();
  readonly isCategorySearch = input<unknown>();
}
