import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** A pulsing placeholder while something loads. */
@Component({
  selector: 'app-skeleton',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: {
    'aria-hidden': 'true',
    '[class]': 'shape()',
    '[style.height]': 'height()',
    '[style.width]': 'width()',
  },
  template: ``,
  styles: `
    :host {
      display: block;
      width: 100%;
      height: 1rem;
      border-radius: 0.25rem;
      background: var(--base-30);
      animation: pulse 1.4s ease-in-out infinite;
    }
    :host(.circle) {
      width: 2.5rem;
      height: 2.5rem;
      border-radius: 50%;
    }
    :host(.rect) {
      height: 6rem;
      border-radius: 0.5rem;
    }
    @keyframes pulse {
      50% {
        opacity: 0.45;
      }
    }
    @media (prefers-reduced-motion: reduce) {
      :host {
        animation: none;
      }
    }
  `,
})
export class SkeletonComponent {
  readonly shape = input<'text' | 'circle' | 'rect'>('text');
  readonly height = input<string>();
  readonly width = input<string>();
}
