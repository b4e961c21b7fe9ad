import { Injectable, computed, inject } from '@angular/core';
import { Router } from '@angular/router';
import { Observable, defer, distinctUntilChanged, filter, map } from 'rxjs';
import { AccessToken, parseAccessToken } from '../../host/access-token';
import { HOST } from '../../host/host';
import { NativeBridgeService } from '../bridge/native-bridge.service';
import { SignalState } from '../signal-state';
import { AppInsightsService } from '../telemetry/app-insights.service';
import { ToasterService } from '../toaster/toaster.service';

/** A token is handed out only while it stays valid this much longer. */
export const TOKEN_VALIDITY_MARGIN_MS = 300000;

/** Delay between the sign-in landing page settling and focusing the window. */
const FOCUS_AFTER_LOGIN_MS = 100;

/**
 * The sign-in state: the access token the native side keeps, fetched once at
 * a time and handed to every consumer through `getToken$()`.
 */
@Injectable({ providedIn: 'root' })
export class AuthService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly router = inject(Router);
  private readonly insights = inject(AppInsightsService);
  private readonly toaster = inject(ToasterService);
  private readonly host = inject(HOST);

  private readonly _token = new SignalState<AccessToken | null>(null);
  private readonly _initialized = new SignalState(false);
  // The single-flight gate of the token fetch. Callers waiting in
  // getToken$() must see it open the moment the fetch settles, so it is a
  // SignalState rather than a signal seen through toObservable.
  private readonly _isFetchingToken = new SignalState(false);

  /** True once the first token fetch has settled, for good. */
  readonly initialized = this._initialized.value;
  readonly initialized$ = this._initialized.value$;
  /** True while a token is held (an expired one too, until sign-out). */
  readonly isLoggedIn = computed(() => this._token.value() !== null);
  readonly isLoggedIn$: Observable<boolean> = this._token.value$.pipe(
    map((token) => token !== null),
    distinctUntilChanged(),
  );

  get isFetchingToken(): boolean {
    return this._isFetchingToken.value();
  }

  hasValidToken(): boolean {
    const token = this._token.value();
    return token !== null && token.expiration_time > Date.now() + TOKEN_VALIDITY_MARGIN_MS;
  }

  /**
   * The access token text. Without a valid token (and no fetch running) a
   * fetch starts first; everyone asking meanwhile waits for that one fetch.
   * Emits whenever no fetch is running: the held token, or the error
   * "No token available". Callers take the first value.
   */
  getToken$(): Observable<string> {
    return defer(() => {
      if (!this.hasValidToken() && !this.isFetchingToken) {
        void this.fetchToken();
      }
      return this._isFetchingToken.value$.pipe(
        filter((fetching) => !fetching),
        map(() => {
          const token = this._token.value();
          if (token === null) {
            throw new Error('No token available');
          }
          return token.access_token;
        }),
      );
    });
  }

  async login(): Promise<void> {
    let text: string;
    try {
      text = await this.bridge.login();
    } catch {
      return; // the bridge has shown the error
    }
    const token = parseAccessToken(text);
    if (token === null) {
      console.error('login returned no usable token');
      return;
    }
    this.insights.startNewSession();
    this._token.set(token);
    await this.router.navigate([''], { replaceUrl: true }).catch(() => false);
    setTimeout(() => {
      this.host
        .invoke('plugin:window|set_focus')
        .catch((err) => console.error('set_focus failed:', err));
    }, FOCUS_AFTER_LOGIN_MS);
  }

  async logout(): Promise<void> {
    try {
      await this.bridge.logout();
    } catch {
      return; // still signed in; the bridge has shown the error
    }
    this._token.set(null);
    await this.router.navigate(['login'], { replaceUrl: true }).catch(() => false);
    // The signed-in pages' toasts (a download, a load in Revit) do not
    // follow the user onto the sign-in page.
    this.toaster.dismissAll();
  }

  async register(): Promise<void> {
    await this.bridge.register().catch(() => undefined);
  }

  private async fetchToken(): Promise<void> {
    // Set before the first await so that callers arriving meanwhile wait.
    this._isFetchingToken.set(true);
    let token: AccessToken | null = null;
    try {
      token = await this.bridge.getToken();
    } catch {
      token = null;
    }
    if (token !== null) {
      this._token.set(token);
    } else {
      // An expired token still held stays until logout; the page asks for sign-in.
      void this.router.navigate(['login'], { replaceUrl: true }).catch(() => false);
    }
    if (!this._initialized.value()) performance.mark('vd:sign-in-known');
    this._initialized.set(true);
    this._isFetchingToken.set(false);
  }
}
