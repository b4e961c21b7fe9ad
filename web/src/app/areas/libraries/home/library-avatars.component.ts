import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The members of a library as avatars, owner first. */
@Component({
  selector: 'library-avatars',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryAvatarsComponent {
  readonly users = input<unknown>();
  readonly stackImages = input<unknown>();
}
