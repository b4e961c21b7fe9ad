import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Confirms removing a collaborator. */
@Component({
  selector: 'library-user-remove-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryUserRemoveModalComponent {
  readonly library = input<unknown>();
  readonly user = input<unknown>();
}
