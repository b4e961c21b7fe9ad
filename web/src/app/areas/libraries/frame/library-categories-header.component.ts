import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The header of a library page. */
@Component({
  selector: 'library-categories-header',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryCategoriesHeaderComponent {
  readonly library = input<unknown>();
}
