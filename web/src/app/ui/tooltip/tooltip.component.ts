import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TooltipPlacement } from './tooltip-placement';

/**
 * The tooltip bubble the `[tooltip]` directive shows. Text is shown as text;
 * `html` (markup the caller built from escaped parts) goes through the
 * framework's sanitiser.
 */
@Component({
  selector: 'app-tooltip',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: {
    class: 'orvel-tooltip dark arrow',
    role: 'tooltip',
    '[class]': '"placement-" + placement()',
    '[style.max-width.px]': 'maxWidth()',
  },
  template: `
    @if (html(); as markup) {
      <div class="content" [innerHTML]="markup"></div>
    } @else {
      <div class="content">{{ text() }}</div>
    }
    <span
      class="tooltip-arrow"
      [style.left]="horizontal() ? arrow() : null"
      [style.top]="horizontal() ? null : arrow()"
    ></span>
  `,
  styles: `
    :host {
      position: fixed;
      inset: auto;
      margin: 0;
      z-index: 10000;
      pointer-events: none;
      animation: tooltip-fade 0.3s;
      overflow: visible;
    }
    .content {
      overflow-wrap: anywhere;
      /* A text tooltip may list one item per line. */
      white-space: pre-line;
    }
    .tooltip-arrow {
      position: absolute;
      width: 0.5rem;
      height: 0.5rem;
      background: inherit;
      transform: translate(-50%, -50%) rotate(45deg);
    }
    :host(.placement-top) .tooltip-arrow {
      top: 100%;
    }
    :host(.placement-bottom) .tooltip-arrow {
      top: 0;
    }
    :host(.placement-left) .tooltip-arrow {
      left: 100%;
    }
    :host(.placement-right) .tooltip-arrow {
      left: 0;
    }
    @keyframes tooltip-fade {
      from {
        opacity: 0;
      }
    }
  `,
})
export class TooltipComponent {
  readonly text = input<string>('');
  readonly html = input<string | null>(null);
  readonly placement = input<TooltipPlacement>('top');
  readonly maxWidth = input<number | null>(null);
  readonly arrow = input('50%');

  protected horizontal(): boolean {
    const p = this.placement();
    return p === 'top' || p === 'bottom';
  }
}
