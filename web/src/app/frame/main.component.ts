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
import { RouterOutlet } from '@angular/router';
import { FeatureFlagService } from '../core/flags/feature-flag.service';
import { InfoBannerComponent } from './layout/info-banner.component';
import { SidebarComponent } from './layout/sidebar.component';
import { SplashComponent } from './layout/splash.component';
import { SHOW_SPLASH_EVENT } from './title-bar/title-bar.component';

/** How long the splash shows each time the signed-in area opens. */
export const SPLASH_MS = 3000;
/** Its fade-out, after which it is removed. */
const SPLASH_FADE_MS = 600;

/** The signed-in area: a sidebar and the page of the current route. */
@Component({
  selector: 'app-main',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, SidebarComponent, InfoBannerComponent, SplashComponent],
  template: `
    <app-sidebar class="sidebar" />
    <section class="page-area">
      @if (showBanner()) {
        <app-info-banner [message]="bannerMessage()" (closed)="bannerClosed.set(true)" />
      }
      <div class="page">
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
