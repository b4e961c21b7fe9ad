import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The category list of a library page. */
@Component({
  selector: 'library-categories-sidebar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryCategoriesSidebarComponent {
  readonly categories = input<unknown>();
  readonly users = input<unknown>();
}
