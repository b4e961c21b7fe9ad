import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** An invitation into someone else's library, to accept or decline. */
@Component({
  selector: 'library-invitation-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibraryInvitationCardComponent {
  readonly invitation = input<unknown>();
}
