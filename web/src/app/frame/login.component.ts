import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { AuthService } from '../core/auth/auth.service';

/** The sign-in page. */
@Component({
  selector: 'app-login',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <img class="logo" src="assets/illustrations/vandrel-logo.svg" alt="" />
    <h1 class="orvel-heading-s text-dark">{{ 'login.title' | translate }}</h1>
    <button type="button" class="orvel-button" data-test="log-in" (click)="auth.login()">
      {{ 'log-in' | translate }}
    </button>
    <p class="register orvel-body-s text-light">
      {{ 'login.register.text' | translate }}
      <button
        type="button"
        class="orvel-button text small"
        data-test="register"
        (click)="auth.register()"
      >
        {{ 'login.register.cta' | translate }}
      </button>
    </p>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      justify-content: center;
      gap: 1.5rem;
      height: 100%;
      background: var(--base-10);
    }
    .logo {
      height: 4rem;
    }
    .orvel-button:not(.text) {
      min-width: 12rem;
    }
    .register {
      display: flex;
      align-items: center;
      gap: 0.25rem;
    }
  `,
})
export class LoginComponent {
  protected readonly auth = inject(AuthService);
}
