import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { RouterOutlet } from '@angular/router';

/** The page frame of one library: header, category sidebar and the scrolling content. */
@Component({
  selector: 'library-categories',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet],
  template: `<router-outlet />`,
})
export class LibraryCategoriesComponent {
  readonly library = input<unknown>();
  readonly categories = input<unknown>();
  readonly users = input<unknown>();
}
