import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  computed,
  inject,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { TooltipDirective } from '../tooltip/tooltip.directive';
import { splitMiddle } from './split-middle';

/** Share of the element's width the visible tail may take. */
const TAIL_SHARE = 0.75;

/**
 * A long name cut in the middle: the head ends in an ellipsis, the tail
 * (usually the distinguishing end of a file name) stays visible. The full
 * name is the tooltip.
 */
@Component({
  selector: 'app-middle-truncate',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TooltipDirective],
  template: `
    <span class="line" [tooltip]="text()" t-placement="bottom" t-delay>
      <span class="head">{{ parts().head }}</span><span class="tail">{{ parts().tail }}</span>
    </span>
    <span #probe class="probe" aria-hidden="true"></span>
  `,
  styles: `
    :host {
      display: block;
      min-width: 0;
      position: relative;
    }
    .line {
      display: flex;
      min-width: 0;
      white-space: pre;
    }
    .head {
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .tail {
      flex-shrink: 0;
    }
    .probe {
      position: absolute;
      visibility: hidden;
      white-space: pre;
      pointer-events: none;
    }
  `,
})
export class MiddleTruncateComponent {
  readonly text = input.required<string>();
  readonly endLimit = input(20);

  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private readonly probe = viewChild.required<ElementRef<HTMLElement>>('probe');
  private readonly destroyRef = inject(DestroyRef);
  /** The element's width; 0 until it has been laid out. */
  private readonly width = signal(0);

  protected readonly parts = computed(() => {
    const width = this.width();
    // Before layout there is nothing to measure against: only the character limit applies.
    const measure = width === 0 ? () => 0 : (part: string) => this.measure(part);
    return splitMiddle(this.text() ?? '', this.endLimit(), measure, width * TAIL_SHARE);
  });

  constructor() {
    afterNextRender(() => {
      this.width.set(this.host.clientWidth);
      if (typeof ResizeObserver === 'undefined') {
        return;
      }
      const observer = new ResizeObserver(() => this.width.set(this.host.clientWidth));
      observer.observe(this.host);
      this.destroyRef.onDestroy(() => observer.disconnect());
    });
  }

  private measure(part: string): number {
    const probe = this.probe().nativeElement;
    probe.textContent = part;
    return probe.getBoundingClientRect().width;
  }
}
