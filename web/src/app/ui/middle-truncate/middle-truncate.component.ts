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
} from '@angular/core';
import { TooltipDirective } from '../tooltip/tooltip.directive';
import { splitMiddle } from './split-middle';

/** Share of the element's width the visible tail may take. */
const TAIL_SHARE = 0.75;

/** One drawing context shared by every instance, used only to measure text. */
let measuringContext: CanvasRenderingContext2D | null | undefined;

/**
 * The width of `text` in the CSS font `font`, from a canvas: measuring this
 * way lays nothing out. (Measuring with an element in the page forced a
 * layout of the whole page for every candidate: a list of fifty names paid
 * for more than fifty layouts.) Null where there is no canvas to measure with.
 */
export function textWidth(text: string, font: string, letterSpacing = 0): number | null {
  if (measuringContext === undefined) {
    measuringContext =
      typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  }
  if (!measuringContext) return null;
  if (measuringContext.font !== font) measuringContext.font = font;
  return measuringContext.measureText(text).width + letterSpacing * text.length;
}

/** The canvas font of an element's computed style. */
function canvasFont(style: CSSStyleDeclaration): string {
  // The shorthand is empty where a long-hand cannot be written in it.
  return (
    style.font ||
    [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].filter(Boolean).join(' ')
  );
}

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
  `,
})
export class MiddleTruncateComponent {
  readonly text = input.required<string>();
  readonly endLimit = input(20);

  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private readonly destroyRef = inject(DestroyRef);
  /** The element's width; 0 until it has been laid out. */
  private readonly width = signal(0);
  /** The element's font, read once with its first width. */
  private font = '';
  private letterSpacing = 0;

  protected readonly parts = computed(() => {
    const width = this.width();
    // Before layout there is nothing to measure against: only the character limit applies.
    const measure = width === 0 ? () => 0 : (part: string) => this.measure(part);
    return splitMiddle(this.text() ?? '', this.endLimit(), measure, width * TAIL_SHARE);
  });

  constructor() {
    // Reads only, after the render: every instance of one render shares the
    // one style and layout pass; the measuring itself lays nothing out.
    afterNextRender({
      read: () => {
        const style = getComputedStyle(this.host);
        this.font = canvasFont(style);
        this.letterSpacing = parseFloat(style.letterSpacing) || 0;
        this.width.set(this.host.clientWidth);
        if (typeof ResizeObserver === 'undefined') {
          return;
        }
        const observer = new ResizeObserver((entries) =>
          this.width.set(entries[entries.length - 1].contentRect.width),
        );
        observer.observe(this.host);
        this.destroyRef.onDestroy(() => observer.disconnect());
      },
    });
  }

  private measure(part: string): number {
    // Without a canvas (no engine to draw with) only the character limit applies.
    return textWidth(part, this.font, this.letterSpacing) ?? 0;
  }
}
