import { ChangeDetectionStrategy, Component, OnInit, input, signal } from '@angular/core';

/** The logo animation shown while the signed-in area opens. */
@Component({
  selector: 'app-splash',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<img
    class="logo"
    [class.playing]="playing()"
    src="assets/icons/icon-vandrel-large.svg"
    alt=""
  />`,
  styles: `
    :host {
      display: grid;
      place-items: center;
      background: var(--base-00);
    }
    .logo {
      height: 100px;
      filter: invert(1);
      opacity: 0;
    }
    .logo.playing {
      animation: splash-logo 1.6s ease-out forwards;
    }
    @keyframes splash-logo {
      from {
        opacity: 0;
        transform: scale(0.8) rotate(-8deg);
      }
      60% {
        opacity: 1;
        transform: scale(1.05) rotate(0);
      }
      to {
        opacity: 1;
        transform: scale(1);
      }
    }
  `,
})
export class SplashComponent implements OnInit {
  /** Milliseconds before the animation starts. */
  readonly delay = input(0);
  protected readonly playing = signal(false);

  ngOnInit(): void {
    setTimeout(() => this.playing.set(true), this.delay());
  }
}
