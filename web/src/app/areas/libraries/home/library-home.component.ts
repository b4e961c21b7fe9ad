import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The start page: the member's invitations and libraries. */
@Component({
  selector: 'library-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryHomeComponent {
  readonly data = input<unknown>();
}
