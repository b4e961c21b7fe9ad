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

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let el = element.parentElement; el; el = el.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(el).overflowY)) {
      return el;
    }
  }
  return null;
}

/**
 * Asks for more (`loadMore`) each time the end of the projected list comes
 * into view in its scrolling container.
 */
@Component({
  selector: 'app-infinite-scroll',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [LoadingComponent],
  template: `
    <ng-content />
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
    });
  }
}
