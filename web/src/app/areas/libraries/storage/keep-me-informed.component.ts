import {
  ChangeDetectionStrategy,
  Component,
  InjectionToken,
  inject,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ModalComponent } from '../../../ui/modal/modal.component';

/** The address of the sign-up form for more storage (an outside form service); null when none is set. */
export const STORAGE_SIGNUP_FORM_URL = new InjectionToken<string | null>(
  'STORAGE_SIGNUP_FORM_URL',
  {
    providedIn: 'root',
    factory: () => inject(AppConfigService).appConfig?.storageSignupFormUrl ?? null,
  },
);

const IMAGE_BEFORE = 'assets/keep-me-informed/modal-no-opt-light.svg';
const IMAGE_AFTER = 'assets/keep-me-informed/modal-opt-in-light.svg';

/** The dialog shown when the user's library is out of space: sign up to hear about more. */
@Component({
  selector: 'keep-me-informed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, TranslatePipe],
  template: `
    <orvel-modal
      [open]="true"
      [title]="'sidebar.storage-indicator.modal-title' | translate"
      [topImage]="signedUp() ? imageAfter : imageBefore"
      [primaryButton]="signUpButton"
      (onClose)="close.emit()"
    >
      <p class="orvel-body-m">{{ 'sidebar.storage-indicator.modal-paragraph-1' | translate }}</p>
      <p class="orvel-body-m">{{ 'sidebar.storage-indicator.modal-paragraph-2' | translate }}</p>
      <ul class="orvel-body-m">
        <li>{{ 'sidebar.storage-indicator.modal-list-item-1' | translate }}</li>
        <li>{{ 'sidebar.storage-indicator.modal-list-item-2' | translate }}</li>
      </ul>
      <p class="orvel-body-m">{{ 'sidebar.storage-indicator.modal-paragraph-3' | translate }}</p>
      <button
        #signUpButton
        type="button"
        class="orvel-button sign-up"
        [disabled]="signedUp() || !formUrl"
        (click)="signUp()"
      >
        {{
          (signedUp()
            ? 'sidebar.storage-indicator.modal-signup-button-done'
            : 'sidebar.storage-indicator.modal-signup-button'
          ) | translate
        }}
      </button>
    </orvel-modal>
  `,
  styles: `
    p,
    ul {
      margin-bottom: 1rem;
    }
    ul {
      padding-left: 1.25rem;
      list-style: disc;
    }
    .sign-up {
      width: 100%;
    }
  `,
})
export class KeepMeInformedComponent {
  readonly close = output<void>();

  protected readonly formUrl = inject(STORAGE_SIGNUP_FORM_URL);
  protected readonly imageBefore = IMAGE_BEFORE;
  protected readonly imageAfter = IMAGE_AFTER;
  protected readonly signedUp = signal(false);
  private readonly bridge = inject(NativeBridgeService);

  protected async signUp(): Promise<void> {
    if (!this.formUrl || this.signedUp()) {
      return;
    }
    try {
      await this.bridge.openExternalUrl(this.formUrl);
      this.signedUp.set(true);
    } catch {
      // The bridge has shown why; the button stays so the user can try again.
    }
  }
}
