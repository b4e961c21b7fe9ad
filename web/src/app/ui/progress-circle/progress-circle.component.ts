import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

/** Radius of the ring in the 100 x 100 drawing, leaving room for the stroke. */
const RADIUS = 46;

/**
 * A ring gauge: the share `value` (percent) of the ring drawn clockwise from
 * the top over a light track, the percentage in the middle. Changes of the
 * value slide the arc to its new length.
 */
@Component({
  selector: 'progress-circle',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '[style.width]': 'width()', '[style.height]': 'height()' },
  template: `
    <svg viewBox="0 0 100 100" aria-hidden="true">
      <circle class="track" cx="50" cy="50" [attr.r]="radius" />
      <circle
        class="arc"
        cx="50"
        cy="50"
        [attr.r]="radius"
        pathLength="100"
        [attr.stroke]="progressColor()"
        [attr.stroke-dashoffset]="100 - drawn()"
        [class.empty]="drawn() === 0"
      />
    </svg>
    <span class="label">{{ value() }}%</span>
  `,
  styles: `
    :host {
      display: inline-block;
      position: relative;
      flex: none;
    }
    svg {
      display: block;
      width: 100%;
      height: 100%;
      transform: rotate(-90deg);
    }
    circle {
      fill: none;
      stroke-width: 4;
    }
    .track {
      stroke: #dee4ea;
    }
    .arc {
      stroke-linecap: round;
      stroke-dasharray: 100 100;
      transition: stroke-dashoffset 0.6s ease;
    }
    .arc.empty {
      visibility: hidden;
    }
    .label {
      position: absolute;
      inset: 0;
      display: flex;
      align-items: center;
      justify-content: center;
      font-size: 10px;
      font-weight: 500;
      color: #333741;
    }
  `,
})
export class ProgressCircleComponent {
  /** Percent; the ring shows 0 to 100 of it, the label the value itself. */
  readonly value = input.required<number>();
  readonly width = input('5rem');
  readonly height = input('5rem');
  readonly progressColor = input('#333741');

  protected readonly radius = RADIUS;
  protected readonly drawn = computed(() => {
    const v = Number(this.value());
    return Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 0;
  });
}
