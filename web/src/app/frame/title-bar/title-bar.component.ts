import { Location } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ActivatedRouteSnapshot, NavigationEnd, Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { debounceTime, filter } from 'rxjs';
import { HOST } from '../../host/host';
import { AppConfigService } from '../../core/config/app-config.service';
import { DialogStateService } from '../../ui/modal/dialog-state.service';
import { RevitConnectionService } from '../../core/revit/revit-connection.service';
import { NavigationButtonClickedEvent } from '../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { UpdaterService } from '../../core/updater/updater.service';
import { WindowResizeService } from '../../core/window/window-resize.service';
import { TooltipDirective } from '../../ui/tooltip/tooltip.directive';
import { RevitDropdownComponent } from './revit-dropdown.component';

/** Route data that marks the sign-in page. */
export const SIGN_IN_PAGE = 'signInPage';

/** The name of the document event by which the signed-in area tells that its splash shows. */
export const SHOW_SPLASH_EVENT = 'showSplash';

/**
 * The splash's last known state. A title bar made after the event (the copy
 * a modal shows above its backdrop) starts from it instead of assuming the
 * splash still shows, which would hide its history buttons and Revit selector.
 */
let lastSplashShowing = true;

/** Whether the active route (any level) is the sign-in page. */
export function isSignInRoute(root: ActivatedRouteSnapshot): boolean {
  for (let route: ActivatedRouteSnapshot | null = root; route; route = route.firstChild) {
    if (route.data[SIGN_IN_PAGE] === true) {
      return true;
    }
  }
  return false;
}

/** The window's maximised state is read this long after the last resize. */
const MAXIMISED_READ_DELAY_MS = 100;

/**
 * The title bar of the undecorated main window: logo and title (which move
 * the window), history buttons, the Revit selector and the window buttons.
 * Standalone so that a modal can show a copy above its backdrop.
 */
@Component({
  selector: 'app-title-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, TooltipDirective, RevitDropdownComponent],
  templateUrl: './title-bar.component.html',
  styleUrl: './title-bar.component.css',
  host: {
    'data-host-drag-region': '',
    '(document:showSplash)': 'onShowSplash($event)',
  },
})
export class TitleBarComponent {
  private readonly host = inject(HOST);
  private readonly location = inject(Location);
  private readonly telemetry = inject(TelemetryService);
  private readonly updater = inject(UpdaterService);
  private readonly dialog = inject(DialogStateService);
  private readonly router = inject(Router);

  protected readonly title =
    'Design App' + (inject(AppConfigService).appConfig?.beta ? ' (Beta)' : '');
  protected readonly maximised = signal(false);
  private readonly splashShowing = signal(lastSplashShowing);
  private readonly onSignInPage = signal(false);

  /** History and the Revit selector belong to the signed-in pages, once the splash has gone. */
  protected readonly showNavigation = computed(() => !this.onSignInPage() && !this.splashShowing());
  protected readonly historyDisabled = computed(
    () => this.updater.updateAvailable() !== null || this.dialog.open(),
  );

  constructor() {
    // The Revit list and its telemetry start with the frame, before any page asks.
    inject(RevitConnectionService);
    const destroyRef = inject(DestroyRef);
    this.onSignInPage.set(isSignInRoute(this.router.routerState.snapshot.root));
    this.router.events
      .pipe(
        filter((e) => e instanceof NavigationEnd),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe(() => this.onSignInPage.set(isSignInRoute(this.router.routerState.snapshot.root)));

    this.readMaximised();
    inject(WindowResizeService)
      .resize$.pipe(
        filter((size) => size !== null),
        debounceTime(MAXIMISED_READ_DELAY_MS),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe(() => this.readMaximised());
  }

  protected back(): void {
    this.telemetry.send(new NavigationButtonClickedEvent('back'));
    this.location.back();
  }

  protected forward(): void {
    this.telemetry.send(new NavigationButtonClickedEvent('forward'));
    this.location.forward();
  }

  protected minimise(): void {
    this.windowCommand('minimize');
  }

  protected toggleMaximise(): void {
    this.windowCommand('toggle_maximize');
  }

  protected closeWindow(): void {
    this.windowCommand('close');
  }

  protected onShowSplash(event: Event): void {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail === 'boolean') {
      lastSplashShowing = detail;
      this.splashShowing.set(detail);
    }
  }

  private windowCommand(command: string): void {
    this.host
      .invoke(`plugin:window|${command}`, {})
      .catch((err) => console.error(`plugin:window|${command} failed:`, err));
  }

  private readMaximised(): void {
    this.host.invoke<boolean>('plugin:window|is_maximized', {}).then(
      (value) => this.maximised.set(value === true),
      () => undefined, // the glyph stays as it is
    );
  }
}
