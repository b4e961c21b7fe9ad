import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Invites the first uploads and starts Revit when needed. */
@Component({
  selector: 'library-categories-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryCategoriesBannerComponent {
  readonly library = input<unknown>();
}
