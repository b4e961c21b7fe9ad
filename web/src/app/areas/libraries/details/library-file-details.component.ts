import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

/** The details of a library file: preview, types and parameters, actions. */
@Component({
  selector: 'library-file-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryFileDetailsComponent {
  readonly libraryId = input<unknown>();
  readonly file = input<unknown>();
  readonly onClose = output<void>();
}
