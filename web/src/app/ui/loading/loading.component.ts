import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  input,
} from '@angular/core';

export type LoadingSize = 's' | 'm' | 'l';
export type LoadingColor = 'gray' | 'blue' | 'green';

const SIZES: Record<LoadingSize, string> = { s: '1rem', m: '1.5rem', l: '2.5rem' };
const ACCENTS: Record<LoadingColor, string> = {
  gray: '#ffffff',
  blue: '#4353ff',
  green: '#32775c',
};

/** A ring spinner, centred in the full height unless `inline`. */
@Component({
  selector: 'app-loading',
  changeDetection: ChangeDetectionStrategy.OnPush,
  // Not the design layer's `orvel-loading` class: that draws a ring of its
  // own on the host, which the full-height host would stretch into an
  // ellipse around the ring drawn here.
  host: {
    role: 'status',
    '[class.inline]': 'inline()',
    '[style.--ring-size]': 'ringSize()',
    '[style.--ring-accent]': 'accent()',
  },
  template: `<span class="ring"></span>`,
  styles: `
    :host {
      display: flex;
      align-items: center;
      justify-content: center;
      height: 100%;
    }
    :host(.inline) {
      display: inline-flex;
      height: auto;
    }
    .ring {
      box-sizing: border-box;
      width: var(--ring-size);
      height: var(--ring-size);
      border: calc(var(--ring-size) * 0.15) solid #a0a0a0;
      border-top-color: var(--ring-accent);
      border-radius: 50%;
      animation: ring-turn 1.1s cubic-bezier(0.51, 0.12, 0.41, 0.84) infinite;
    }
    @keyframes ring-turn {
      to {
        transform: rotate(360deg);
      }
    }
  `,
})
export class LoadingComponent {
  /** A CSS length that overrides `size`. */
  readonly forceSize = input<string | null | undefined>(null);
  readonly size = input<LoadingSize>('m');
  readonly color = input<LoadingColor>('gray');
  readonly inline = input(false, { transform: booleanAttribute });

  protected readonly ringSize = computed(() => this.forceSize() || SIZES[this.size()] || SIZES.m);
  protected readonly accent = computed(() => ACCENTS[this.color()] ?? ACCENTS.gray);
}
