import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** One category of a library: its files, sorted and paged as the member scrolls. */
@Component({
  selector: 'library-category',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryCategoryComponent {
  readonly library = input<unknown>();
  readonly showTour = input<unknown>();
  readonly category = input<unknown>();
  readonly files = input<unknown>();
  readonly recentUploads = input<unknown>();
}
