import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterOutlet } from '@angular/router';
import { filter, map } from 'rxjs';
import { FeatureFlagService } from '../core/flags/feature-flag.service';
import { routeAnimation } from '../ui/animations';
import { PAGE_HEADER_ACCOUNT } from '../ui/page-header/page-header.component';
import { InfoBannerComponent } from './layout/info-banner.component';
import { ProfileComponent } from './profile/profile.component';
import { SidebarComponent } from './layout/sidebar.component';
import { SplashComponent } from './layout/splash.component';
import { SHOW_SPLASH_EVENT } from './title-bar/title-bar.component';

/** How long the splash shows each time the signed-in area opens. */
export const SPLASH_MS = 3000;
/** Its fade-out, after which it is removed. */
const SPLASH_FADE_MS = 600;

function pathOf(url: string): string {
  return url.split(/[?#]/)[0];
}

/** The signed-in area: a sidebar and the page of the current route. */
@Component({
  selector: 'app-main',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, SidebarComponent, InfoBannerComponent, SplashComponent],
  // Every page header of the signed-in area ends with the profile menu.
  providers: [{ provide: PAGE_HEADER_ACCOUNT, useValue: ProfileComponent }],
  animations: [routeAnimation],
  template: `
    <app-sidebar class="sidebar" />
    <section class="page-area">
      @if (showBanner()) {
        <app-info-banner [message]="bannerMessage()" (closed)="bannerClosed.set(true)" />
      }
      <div class="page" [@routeAnimation]="routeKey()">
        <router-outlet />
      </div>
      @if (splash() !== 'gone') {
        <app-splash class="splash" [class.fading]="splash() === 'fading'" [delay]="500" />
      }
    </section>
  `,
  styles: `
    :host {
      /* Modals opened inside the frame centre themselves beside the sidebar. */
      --page-area-left: 5rem;
      display: grid;
      grid-template-columns: var(--page-area-left) 1fr;
      height: 100%;
    }
    .page-area {
      position: relative;
      display: flex;
      flex-direction: column;
      min-width: 0;
      min-height: 0;
      border-left: 1px solid var(--base-30);
      background: var(--beige-00);
    }
    .page {
      position: relative;
      flex: 1;
      min-height: 0;
      overflow: auto;
    }
    .splash {
      position: absolute;
      inset: 0;
      z-index: 10;
      transition: opacity 600ms ease;
    }
    .splash.fading {
      opacity: 0;
    }
  `,
})
export class MainComponent {
  private readonly flags = inject(FeatureFlagService);

  protected readonly splash = signal<'showing' | 'fading' | 'gone'>('showing');
  protected readonly bannerClosed = signal(false);
  private readonly bannerFlag = toSignal(this.flags.getValue$('showInfoBanner', false), {
    initialValue: false,
  });
  protected readonly bannerMessage = toSignal(this.flags.getValue$('infoBannerMessage', ''), {
    initialValue: '',
  });
  protected readonly showBanner = computed(() => this.bannerFlag() && !this.bannerClosed());

  /** The page's path: a new one animates the page in; a new search on the same page does not. */
  protected readonly routeKey = toSignal(
    inject(Router).events.pipe(
      filter((e) => e instanceof NavigationEnd),
      map((e) => pathOf(e.urlAfterRedirects)),
    ),
    { initialValue: pathOf(inject(Router).url) },
  );

  constructor() {
    const document = inject(DOCUMENT);
    const announce = (showing: boolean) =>
      document.dispatchEvent(new CustomEvent(SHOW_SPLASH_EVENT, { detail: showing }));
    announce(true);
    const timers = [
      setTimeout(() => {
        this.splash.set('fading');
        announce(false);
      }, SPLASH_MS),
      setTimeout(() => this.splash.set('gone'), SPLASH_MS + SPLASH_FADE_MS),
    ];
    inject(DestroyRef).onDestroy(() => {
      timers.forEach(clearTimeout);
      // Leaving the area mid-splash must not leave the title bar waiting.
      if (this.splash() === 'showing') {
        announce(false);
      }
    });
  }
}
