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
    <h1>{{ 'login.title' | translate }}</h1>
    <button type="button" class="primary" data-test="log-in" (click)="auth.login()">
      {{ 'log-in' | translate }}
    </button>
    <p class="register">
      {{ 'login.register.text' | translate }}
      <button type="button" class="link" data-test="register" (click)="auth.register()">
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
      background: #111;
    }
    .logo {
      height: 4rem;
    }
    h1 {
      margin: 0;
      font-size: 1.75rem;
    }
    .primary {
      min-width: 12rem;
      padding: 0.75rem 1.5rem;
      border: 0;
      border-radius: 0.5rem;
      background: #fff;
      color: #000;
      font: inherit;
      font-weight: 700;
      cursor: pointer;
    }
    .register {
      margin: 0;
      opacity: 0.85;
    }
    .link {
      border: 0;
      background: none;
      color: inherit;
      font: inherit;
      text-decoration: underline;
      cursor: pointer;
    }
  `,
})
export class LoginComponent {
  protected readonly auth = inject(AuthService);
}
