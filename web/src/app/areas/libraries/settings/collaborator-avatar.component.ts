import { ChangeDetectionStrategy, Component, computed, input, linkedSignal } from '@angular/core';
import { LibraryUser } from '../library.models';

/** A collaborator's picture, or their initials when there is none to show. */
@Component({
  selector: 'collaborator-avatar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <span class="orvel-avatar small" aria-hidden="true">
      @if (picture(); as src) {
        <img [src]="src" alt="" (error)="picture.set(null)" />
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

  /** A picture that does not load gives way to the initials. */
  protected readonly picture = linkedSignal(() => this.user().profileImageUri || null);

  protected readonly initials = computed(() => {
    const u = this.user();
    return `${(u.firstName ?? '').charAt(0)}${(u.lastName ?? '').charAt(0)}`.toUpperCase();
  });
}
