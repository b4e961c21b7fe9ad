import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChildren,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ToastMarkup } from './toast-markup';
import { Toast, ToastType, ToasterService } from './toaster.service';

const ICONS: Record<ToastType, string> = {
  success: 'iconoir-check-circle',
  warning: 'iconoir-warning-circle',
  alert: 'iconoir-warning-triangle',
  info: 'iconoir-info-circle',
  loading: '',
};

/** Gap between fanned-out toasts. */
const FAN_GAP_PX = 16;
/** Toasts shown behind the front one while the stack is closed. */
const STACKED_BEHIND = 2;

/**
 * The toast stack, bottom right. The newest toast is in front and its timer
 * runs; older ones wait (paused) behind it. Hovering fans the stack out and
 * holds the front toast's timer.
 *
 * Several stacks may exist (a modal shows its own above its backdrop); only
 * the one with `controlsTimers` set decides which timers run.
 */
@Component({
  selector: 'orvel-toaster',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  templateUrl: './toaster.component.html',
  styleUrl: './toaster.component.css',
  host: {
    '[class.fanned]': 'hovered()',
    '[style.--front-toast-height.px]': 'frontHeight()',
    '[style.height.px]': 'stackHeight()',
    '(mouseenter)': 'hovered.set(true)',
    '(mouseleave)': 'hovered.set(false)',
  },
})
export class ToasterComponent {
  private readonly toaster = inject(ToasterService);

  /** Whether this stack runs the toasts' timers (false while hidden). */
  readonly controlsTimers = input(true);

  protected readonly hovered = signal(false);
  protected readonly newestFirst = computed(() => [...this.toaster.toasts()].reverse());
  private readonly heights = signal<ReadonlyMap<string, number>>(new Map());
  private readonly elements = viewChildren<ElementRef<HTMLElement>>('toastEl');

  protected readonly frontHeight = computed(() => {
    const front = this.newestFirst()[0];
    return front ? (this.heights().get(front.id) ?? 0) : 0;
  });

  /** Offsets from the bottom while fanned out: the newer toasts' heights plus a gap each. */
  private readonly fanOffsets = computed(() => {
    const heights = this.heights();
    let offset = 0;
    return this.newestFirst().map((toast) => {
      const own = offset;
      offset += (heights.get(toast.id) ?? 0) + FAN_GAP_PX;
      return own;
    });
  });

  protected readonly stackHeight = computed(() => {
    const list = this.newestFirst();
    if (list.length === 0) {
      return 0;
    }
    if (!this.hovered()) {
      return this.frontHeight() + 16 * Math.min(list.length - 1, STACKED_BEHIND);
    }
    const last = list.length - 1;
    return this.fanOffsets()[last] + (this.heights().get(list[last].id) ?? 0);
  });

  constructor() {
    effect(() => {
      const list = this.newestFirst();
      const hovered = this.hovered();
      if (!this.controlsTimers()) {
        return;
      }
      untracked(() =>
        list.forEach((toast, index) => {
          if (index === 0 && !hovered) {
            this.toaster.resumeAutoClose(toast.id);
          } else {
            this.toaster.pauseAutoClose(toast.id);
          }
        }),
      );
    });

    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(() => this.measure());
      inject(DestroyRef).onDestroy(() => observer.disconnect());
      effect(() => {
        const elements = this.elements();
        untracked(() => {
          observer.disconnect();
          elements.forEach((el) => {
            const content = el.nativeElement.firstElementChild;
            if (content) {
              observer.observe(content);
            }
          });
          this.measure();
        });
      });
    }
  }

  protected isMarkup(text: unknown): text is ToastMarkup {
    return text instanceof ToastMarkup;
  }

  protected iconOf(toast: Toast): string {
    return ICONS[toast.type];
  }

  protected transformOf(index: number): string {
    if (this.hovered()) {
      return `translateY(${-this.fanOffsets()[index]}px)`;
    }
    if (index === 0) {
      return 'none';
    }
    return `translateY(${-0.5 * index}rem) scale(${1 - 0.02 * index})`;
  }

  protected isBehind(index: number): boolean {
    return index > 0 && !this.hovered();
  }

  protected isHidden(index: number): boolean {
    return index > STACKED_BEHIND && !this.hovered();
  }

  protected runAction(toast: Toast): void {
    toast.action?.handler();
    this.toaster.dismiss(toast.id);
  }

  protected close(toast: Toast): void {
    this.toaster.dismiss(toast.id);
  }

  private measure(): void {
    const next = new Map<string, number>();
    for (const el of this.elements()) {
      const id = el.nativeElement.dataset['toastId'];
      // Toasts behind the front one are cut to its height; their own height
      // is the content's.
      const content = el.nativeElement.firstElementChild as HTMLElement | null;
      if (id && content) {
        next.set(id, content.offsetHeight);
      }
    }
    const prev = this.heights();
    if (next.size !== prev.size || [...next].some(([id, h]) => prev.get(id) !== h)) {
      this.heights.set(next);
    }
  }
}
