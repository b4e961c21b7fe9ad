import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** One file of a library. */
@Component({
  selector: 'library-file-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryFileCardComponent {
  readonly library = input<unknown>();
  readonly file = input<unknown>();
}
