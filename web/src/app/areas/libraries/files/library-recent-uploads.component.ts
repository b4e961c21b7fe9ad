import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The files uploaded last. */
@Component({
  selector: 'library-recent-uploads',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryRecentUploadsComponent {
  readonly library = input<unknown>();
  readonly recentUploads = input<unknown>();
}
