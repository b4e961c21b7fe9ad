import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The search field of a library, with suggestions while typing. */
@Component({
  selector: 'library-search',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibrarySearchComponent {
  readonly libraryId = input<unknown>();
}
