import { ChangeDetectionStrategy, Component, booleanAttribute, input, output } from '@angular/core';

/** One file of a library. */
@Component({
  selector: 'library-file-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryFileCardComponent {
  readonly library = input<unknown>();
  readonly file = input<unknown>();
  readonly static = input(false, { transform: booleanAttribute });
  readonly searchId = input<string | null>(null);
  readonly showCategoryButton = input(false, { transform: booleanAttribute });
  readonly deleted = output<string>();
}
