import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { DynamicDecimalPipe } from './figures';

/** A bar that slides to its value (a share, capped at 100) after an optional delay. */
@Component({
  selector: 'project-progress-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DynamicDecimalPipe],
  template: `
    @if (description() || showValueNumber()) {
      <div class="label orvel-body-s">
        <span class="text-light">{{ description() }}</span>
        @if (showValueNumber()) {
          <span>{{ value() | dynamicDecimal }}%</span>
        }
      </div>
    }
    <div class="track">
      <div
        class="bar"
        [style.width.%]="width()"
        [style.background]="progressColor()"
        [style.animation-delay]="animationDelay()"
      ></div>
    </div>
  `,
  styles: `
    :host {
      display: block;
    }
    .label {
      display: flex;
      justify-content: space-between;
      gap: 0.5rem;
      margin-bottom: 0.25rem;
    }
    .track {
      height: 8px;
      border-radius: 4px;
      background: var(--beige-40);
      overflow: hidden;
    }
    .bar {
      height: 100%;
      border-radius: 4px;
      transform-origin: left;
      animation: slide-in 1s ease-out both;
    }
    @keyframes slide-in {
      from {
        transform: scaleX(0);
      }
      to {
        transform: scaleX(1);
      }
    }
    @media (prefers-reduced-motion: reduce) {
      .bar {
        animation: none;
      }
    }
  `,
})
export class ProjectProgressBarComponent {
  readonly value = input(0);
  readonly showValueNumber = input(false);
  readonly progressColor = input('var(--CTA-100)');
  readonly description = input('');
  readonly animationDelay = input('0ms');

  protected readonly width = computed(() => {
    const v = this.value();
    return Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 0;
  });
}
