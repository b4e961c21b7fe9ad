import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Confirms deleting a file. */
@Component({
  selector: 'library-file-delete-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryFileDeleteModalComponent {
  readonly library = input<unknown>();
  readonly file = input<unknown>();
}
