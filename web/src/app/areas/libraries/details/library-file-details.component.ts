import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The details of a library file: preview, types and parameters, actions. */
@Component({
  selector: 'library-file-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryFileDetailsComponent {
  readonly libraryId = input<unknown>();
  readonly file = input<unknown>();
}
