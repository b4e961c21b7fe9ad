import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The first-visit tour of a library. */
@Component({
  selector: 'app-library-tour',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryTourComponent {
  readonly library = input<unknown>();
}
