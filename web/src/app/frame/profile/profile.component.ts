import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { UserService } from '../../core/user/user.service';
import { TooltipDirective } from '../../ui/tooltip/tooltip.directive';
import { ProfileSettingsComponent } from './profile-settings.component';

/** The signed-in user's avatar; a click opens or closes the settings dialog. */
@Component({
  selector: 'app-profile',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ProfileSettingsComponent, TooltipDirective, TranslatePipe],
  template: `
    @if (users.user(); as user) {
      <button
        type="button"
        class="avatar-button"
        [tooltip]="'profile-settings-tooltip' | translate"
        t-placement="bottom"
        (click)="settingsOpen.set(!settingsOpen())"
      >
        @if (user.profileImageUrl) {
          <img class="orvel-avatar" [src]="user.profileImageUrl" alt="" />
        } @else {
          <span class="orvel-avatar initials"><i class="iconoir-user"></i></span>
        }
      </button>
      @if (settingsOpen()) {
        <app-profile-settings [user]="user" (close)="settingsOpen.set(false)" />
      }
    }
  `,
  styles: `
    .avatar-button {
      display: flex;
      padding: 0;
      border: 0;
      background: none;
      border-radius: 50%;
      cursor: pointer;
    }
    .orvel-avatar {
      width: 2.5rem;
      height: 2.5rem;
    }
    .initials {
      display: grid;
      place-items: center;
      background: var(--beige-40);
      font-weight: 600;
    }
  `,
})
export class ProfileComponent {
  protected readonly users = inject(UserService);
  protected readonly settingsOpen = signal(false);
}
