import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** One library of the start page, a link to its page. */
@Component({
  selector: 'library-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryCardComponent {
  readonly library = input<unknown>();
}
