import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  booleanAttribute,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import { LoadingComponent } from '../loading/loading.component';

export interface RootMargin {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** The nearest element that scrolls `element`; null: the window does. */
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let el = element.parentElement; el; el = el.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(el).overflowY)) {
      return el;
    }
  }
  return null;
}

/**
 * Asks for more (`loadMore`) each time the end of the projected list comes
 * into view in its scrolling container, and each time the list changes size
 * while its end stays in view (a window taller than a page: nothing scrolls,
 * so the end never comes into view anew). A load that fails changes nothing,
 * so it is not asked for again until the member scrolls to the end again.
 */
@Component({
  selector: 'app-infinite-scroll',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [LoadingComponent],
  template: `
    <div #content><ng-content /></div>
    <div #marker class="marker" aria-hidden="true"></div>
    @if (loading()) {
      <app-loading size="s" inline class="spinner" />
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .marker {
      height: 1px;
    }
    .spinner {
      display: flex;
      justify-content: center;
      padding: 0.5rem 0;
    }
  `,
})
export class InfiniteScrollComponent {
  readonly loading = input(false, { transform: booleanAttribute });
  readonly rootMargin = input<RootMargin>({ top: 0, right: 0, bottom: 0, left: 0 });
  readonly loadMore = output<void>();

  private readonly marker = viewChild.required<ElementRef<HTMLElement>>('marker');
  private readonly content = viewChild.required<ElementRef<HTMLElement>>('content');

  constructor() {
    const destroyRef = inject(DestroyRef);
    afterNextRender(() => {
      if (typeof IntersectionObserver === 'undefined') {
        return;
      }
      const marker = this.marker().nativeElement;
      const m = this.rootMargin();
      const observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting)) {
            this.loadMore.emit();
          }
        },
        {
          root: scrollingAncestor(marker),
          rootMargin: `${m.top}px ${m.right}px ${m.bottom}px ${m.left}px`,
        },
      );
      observer.observe(marker);
      destroyRef.onDestroy(() => observer.disconnect());

      if (typeof ResizeObserver === 'undefined') {
        return;
      }
      const resized = new ResizeObserver(() => {
        if (this.endInView(marker)) {
          this.loadMore.emit();
        }
      });
      resized.observe(this.content().nativeElement);
      destroyRef.onDestroy(() => resized.disconnect());
    });
  }

  /** Whether the end marker is within the bottom margin of its scrolling container's view. */
  private endInView(marker: HTMLElement): boolean {
    if (marker.getClientRects().length === 0) {
      return false; // not laid out (hidden)
    }
    const root = scrollingAncestor(marker);
    const viewBottom = root
      ? root.getBoundingClientRect().bottom
      : (marker.ownerDocument.defaultView?.innerHeight ?? 0);
    return marker.getBoundingClientRect().top <= viewBottom + this.rootMargin().bottom;
  }
}
