import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { LibraryUser } from '../library.models';

/** A collaborator's picture, or their initials when they have none. */
@Component({
  selector: 'collaborator-avatar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <span class="orvel-avatar small" aria-hidden="true">
      @if (user().profileImageUri) {
        <img [src]="user().profileImageUri" alt="" />
      } @else {
        {{ initials() }}
      }
    </span>
  `,
  styles: `
    :host {
      display: inline-flex;
    }
  `,
})
export class CollaboratorAvatarComponent {
  readonly user = input.required<LibraryUser>();

  protected readonly initials = computed(() => {
    const u = this.user();
    return `${(u.firstName ?? '').charAt(0)}${(u.lastName ?? '').charAt(0)}`.toUpperCase();
  });
}
