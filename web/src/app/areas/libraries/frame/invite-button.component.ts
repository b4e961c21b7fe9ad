import { ChangeDetectionStrategy, Component } from '@angular/core';

/** Opens the library settings to invite people, when the member may. */
@Component({
  selector: 'app-invite-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class InviteButtonComponent {
}
