import { registerLocaleData } from '@angular/common';
import localeSe from '@angular/common/locales/se';
import { AfterViewInit, Component, DestroyRef, inject } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import {
  Event as RouterEvent,
  NavigationCancel,
  NavigationEnd,
  NavigationError,
  NavigationSkipped,
  Router,
  RouterOutlet,
} from '@angular/router';
import { ReplaySubject, combineLatest, filter, map, merge, take } from 'rxjs';
import { AuthService } from './core/auth/auth.service';
import { AppConfigService } from './core/config/app-config.service';
import { NativeBridgeService } from './core/bridge/native-bridge.service';
import { AppInsightsService } from './core/telemetry/app-insights.service';
import { AppTelemetryService } from './core/telemetry/app-telemetry.service';
import { SessionRecordingService } from './core/telemetry/session-recording.service';
import { DialogStateService } from './ui/modal/dialog-state.service';
import { InvitationsService } from './core/invitations/invitations.service';
import { ToasterComponent } from './core/toaster/toaster.component';
import { UpdaterService } from './core/updater/updater.service';
import { needsFlagEmojiFont } from './frame/flag-emoji';
import { TitleBarComponent } from './frame/title-bar/title-bar.component';
import { UpdaterComponent } from './frame/updater.component';
import { UserService } from './core/user/user.service';

/** Resolves when the page is next idle (at the latest after `timeoutMs`). */
export function whenIdle(timeoutMs = 2000): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function') {
      requestIdleCallback(() => resolve(), { timeout: timeoutMs });
    } else {
      setTimeout(resolve, Math.min(timeoutMs, 500));
    }
  });
}

function isSettled(e: RouterEvent): boolean {
  return (
    e instanceof NavigationEnd ||
    e instanceof NavigationCancel ||
    e instanceof NavigationError ||
    e instanceof NavigationSkipped
  );
}

@Component({
  selector: 'app-root',
  imports: [RouterOutlet, ToasterComponent, TitleBarComponent, UpdaterComponent],
  template: `
    <app-title-bar />
    <main class="content">
      <router-outlet />
    </main>
    @if (updater.updateAvailable()) {
      <app-updater />
    }
    <!-- Behind a modal's backdrop; the modal shows its own stack above it. -->
    <orvel-toaster
      [class.under-modal]="dialog.open()"
      [attr.aria-hidden]="dialog.open() ? 'true' : null"
      [controlsTimers]="!dialog.open()"
    />
  `,
  styleUrl: './app.css',
  host: {
    '[class.flag-emoji]': 'flagEmojiFont',
    // A desktop program has no use for the webview's own context menu.
    '(document:contextmenu)': '$event.preventDefault()',
  },
})
export class App implements AfterViewInit {
  private readonly bridge = inject(NativeBridgeService);
  private readonly auth = inject(AuthService);
  private readonly router = inject(Router);
  private readonly viewReady$ = new ReplaySubject<void>(1);
  private markShown!: () => void;
  /** Settles once `show_app` has been answered (whether or not it failed). */
  private readonly shown = new Promise<void>((resolve) => (this.markShown = resolve));
  protected readonly dialog = inject(DialogStateService);
  // Created with the root: the first update check runs at start.
  protected readonly updater = inject(UpdaterService);
  /** Whether the system draws colour emoji but no flags, so the bundled flag font stands in. */
  protected readonly flagEmojiFont = needsFlagEmojiFont();

  constructor() {
    performance.mark('vd:root-created');
    // Number formatting of the project figures uses the "se" locale.
    registerLocaleData(localeSe, 'se');
    const destroyRef = inject(DestroyRef);
    const insights = inject(AppInsightsService);
    const key = inject(AppConfigService).appConfig?.applicationInsights.instrumentationKey;
    if (key) {
      // Telemetry is never needed to show the first page: its SDK is loaded
      // once the window is shown and the page is idle, not while the first
      // page competes for the CPU.
      this.shown
        .then(() => whenIdle())
        .then(() => insights.start(key))
        .catch((err) => console.error('App Insights did not start:', err));
    }
    inject(UserService)
      .user$.pipe(
        map((user) => user?.userId ?? ''),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((userId) => insights.setUserId(userId));
    inject(AppTelemetryService).init(destroyRef);
    // Invitations follow navigations from the first one on.
    inject(InvitationsService);
    // Off unless a recording service is configured (never in the local build).
    inject(SessionRecordingService).start();

    // The shell keeps the window hidden (behind the splash) until asked, and it
    // is shown only once the sign-in state is known. A first navigation that
    // never needs the token (a path outside the signed-in area) settles that
    // too; otherwise the window would stay hidden.
    const signInKnown$ = merge(
      this.auth.initialized$.pipe(filter(Boolean)),
      this.router.events.pipe(filter((e) => isSettled(e) && !this.auth.isFetchingToken)),
    );
    combineLatest([this.viewReady$, signInKnown$])
      .pipe(take(1), takeUntilDestroyed(destroyRef))
      .subscribe(() => {
        performance.mark('vd:show-app');
        this.bridge
          .showApp()
          .catch(() => undefined) // logged by the bridge
          .then(() => this.markShown());
      });
  }

  ngAfterViewInit(): void {
    performance.mark('vd:root-view-ready');
    this.viewReady$.next();
  }
}
