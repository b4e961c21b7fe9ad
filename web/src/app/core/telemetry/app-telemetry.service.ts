import { DestroyRef, Injectable, InjectionToken, inject } from '@angular/core';
import { NavigationEnd, Router } from '@angular/router';
import {
  Observable,
  Subscription,
  debounceTime,
  distinctUntilChanged,
  filter,
  fromEvent,
  map,
  switchMap,
} from 'rxjs';
import { HOST } from '../../host/host';
import { CurrentUserSource } from './current-user';
import {
  OnboardingClosedEvent,
  PageViewedEvent,
  SessionStartedEvent,
  WindowResizedEvent,
} from './telemetry-event';
import { TelemetryService } from './telemetry.service';

/** A size of the main window in physical pixels. */
export interface WindowSize {
  width: number;
  height: number;
}

/**
 * The main window's resize events; null means "no event yet". By default the
 * page's own resize events (the webview fills the window), scaled to
 * physical pixels. The app may bind this to its window-resize service.
 */
export const MAIN_WINDOW_RESIZE = new InjectionToken<Observable<WindowSize | null>>(
  'MAIN_WINDOW_RESIZE',
  {
    providedIn: 'root',
    factory: () =>
      fromEvent(window, 'resize').pipe(
        map(() => ({
          width: Math.round(window.innerWidth * window.devicePixelRatio),
          height: Math.round(window.innerHeight * window.devicePixelRatio),
        })),
      ),
  },
);

/** Resizes are reported once the window has been still for this long. */
export const RESIZE_SETTLE_MS = 5000;

/**
 * The app-wide telemetry watchers: page views, session starts and window
 * sizes. They only post: nothing on screen depends on them.
 */
@Injectable({ providedIn: 'root' })
export class AppTelemetryService {
  private readonly telemetry = inject(TelemetryService);
  private readonly users = inject(CurrentUserSource);
  private readonly router = inject(Router);
  private readonly host = inject(HOST);
  private readonly resize$ = inject(MAIN_WINDOW_RESIZE);
  private subscription: Subscription | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.stop());
  }

  /**
   * Starts the watchers once; they stop with `stop()`, with the given
   * DestroyRef (pass the root component's), or when the app is destroyed.
   */
  init(destroyRef?: DestroyRef): void {
    if (this.subscription) {
      return;
    }
    const subscription = new Subscription();
    this.subscription = subscription;
    destroyRef?.onDestroy(() => this.stop());

    subscription.add(
      this.router.events
        .pipe(filter((e) => e instanceof NavigationEnd))
        .subscribe(() => this.telemetry.send(new PageViewedEvent())),
    );

    const userId$ = this.users.user$.pipe(
      map((user) => user?.userId ?? null),
      // Null counts as a value: signing in again after a sign-out is a new session.
      distinctUntilChanged(),
    );

    subscription.add(
      userId$
        .pipe(
          filter((id) => id !== null),
          switchMap(() => this.readPlatform()),
        )
        .subscribe((event) => this.telemetry.send(event)),
    );

    subscription.add(
      this.resize$
        .pipe(
          filter((size): size is WindowSize => size !== null),
          debounceTime(RESIZE_SETTLE_MS),
        )
        .subscribe((size) => this.telemetry.send(new WindowResizedEvent(size.width, size.height))),
    );
  }

  stop(): void {
    this.subscription?.unsubscribe();
    this.subscription = null;
  }

  onBoardingClosed(stepId: string, stepIndex: number): void {
    this.telemetry.send(new OnboardingClosedEvent(stepId, stepIndex));
  }

  /** A value the shell cannot give is reported as null rather than holding the event back. */
  private async readPlatform(): Promise<SessionStartedEvent> {
    const read = (cmd: string) =>
      this.host.invoke<string>(cmd).then(
        (value) => (value == null ? null : String(value)),
        () => null,
      );
    const [appVersion, osType, osVersion, osLocale] = await Promise.all([
      read('plugin:app|version'),
      read('plugin:os|os_type'),
      read('plugin:os|version'),
      read('plugin:os|locale'),
    ]);
    return new SessionStartedEvent(appVersion, osType, osVersion, osLocale);
  }
}
