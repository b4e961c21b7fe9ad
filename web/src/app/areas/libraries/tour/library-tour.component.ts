import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  Injector,
  afterNextRender,
  computed,
  inject,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { Library } from '../library.models';
import { Box, Point, placeTourDialog, tourFrame } from '../tour-placement';
import { collectTourSteps, tourAnimation, tourStepElement, tourTextKey } from './tour-steps';

type Phase = 'hidden' | 'start' | 'running';

/**
 * The first-visit tour of a library: a start dialog, then one step per marked
 * page element (`data-tour-step="N"`), each framing its element with a dialog
 * beside it.
 *
 * The tour is offered once. Every way out (cancel, close, finish, or the page
 * going away, even with only the start dialog shown) stores the hide marker,
 * so a later visit or a restart offers nothing.
 *
 *   <app-library-tour [library]="library()" />
 */
@Component({
  selector: 'app-library-tour',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, TranslatePipe],
  template: `
    <orvel-modal
      class="tour-start"
      disableClose
      [open]="phase() === 'start'"
      [title]="'library.tour.start-modal.title' | translate"
      [description]="'library.tour.start-modal.description' | translate"
      [primaryButton]="startButton"
      (onClose)="onStartDialogClosed()"
    >
      <img class="animation" src="assets/animations/onboarding/space/start.svg" alt="" />
      <div class="actions">
        <button
          type="button"
          class="orvel-button secondary"
          data-test="tour-cancel"
          (click)="end()"
        >
          {{ 'library.tour.start-modal.cancel' | translate }}
        </button>
        <button
          #startButton
          type="button"
          class="orvel-button"
          data-test="tour-start"
          (click)="begin()"
        >
          {{ 'library.tour.start-modal.start' | translate }}
        </button>
      </div>
    </orvel-modal>

    @if (phase() === 'running' && step() !== undefined) {
      <div class="layer" data-test="tour-layer">
        <div
          class="frame"
          data-test="tour-frame"
          [class.placed]="frame() !== null"
          [style.top.px]="frame()?.top"
          [style.left.px]="frame()?.left"
          [style.width.px]="frame()?.width"
          [style.height.px]="frame()?.height"
        ></div>
        <section
          #stepDialog
          class="step"
          role="dialog"
          aria-modal="true"
          tabindex="-1"
          data-test="tour-step"
          [attr.data-step]="step()"
          [attr.aria-label]="titleKey() | translate"
          [class.placed]="dialogAt() !== null"
          [style.top.px]="dialogAt()?.top"
          [style.left.px]="dialogAt()?.left"
        >
          <button
            type="button"
            class="close orvel-button tertiary small"
            data-test="tour-close"
            [attr.aria-label]="'close' | translate"
            (click)="end()"
          >
            <i class="iconoir-xmark"></i>
          </button>
          <img class="animation" [src]="animation()" alt="" />
          <h2 class="orvel-heading-s">{{ titleKey() | translate }}</h2>
          <p class="orvel-body-m text-light">{{ descriptionKey() | translate }}</p>
          <div class="actions">
            <button
              type="button"
              class="orvel-button secondary"
              data-test="tour-previous"
              [disabled]="isFirst()"
              (click)="previous()"
            >
              {{ 'previous' | translate }}
            </button>
            <button type="button" class="orvel-button" data-test="tour-next" (click)="next()">
              {{ (isLast() ? 'finish' : 'next') | translate }}
            </button>
          </div>
        </section>
      </div>
    }
  `,
  styles: `
    .animation {
      display: block;
      width: 100%;
      aspect-ratio: 16 / 9;
      border-radius: 0.5rem;
      background: var(--beige-40);
    }
    .tour-start .animation {
      margin-bottom: 1.5rem;
    }
    .actions {
      display: flex;
      justify-content: flex-end;
      gap: 0.75rem;
    }
    /* Over the page, under the title bar, so the window can still be moved. */
    .layer {
      position: fixed;
      inset: 0;
      z-index: 880;
    }
    /* The shadow dims everything outside the frame. */
    .frame {
      position: fixed;
      visibility: hidden;
      border: 2px solid var(--CTA-100);
      border-radius: 0.75rem;
      box-shadow: 0 0 0 100vmax rgb(47 47 47 / 40%);
      pointer-events: none;
    }
    .step {
      position: fixed;
      top: 0;
      left: 0;
      visibility: hidden;
      width: min(22rem, calc(100vw - 2rem));
      padding: 1.5rem;
      border-radius: 0.75rem;
      background: var(--base-00);
      box-shadow: var(--shadow-xl);
      outline: none;
    }
    .frame.placed,
    .step.placed {
      visibility: visible;
    }
    /* The loop fills the dialog's top, the close button sits on its corner. */
    .step .animation {
      width: calc(100% + 3rem);
      margin: -1.5rem -1.5rem 0;
      border-radius: 0.75rem 0.75rem 0 0;
    }
    .step .close {
      position: absolute;
      top: 0.5rem;
      right: 0.5rem;
      border-radius: 50%;
      background: var(--base-00);
      box-shadow: var(--shadow-s);
    }
    .step h2 {
      margin: 1rem 0 0.5rem;
    }
    .step p {
      margin-bottom: 1.5rem;
    }
  `,
})
export class LibraryTourComponent {
  /** The library whose page hosts the tour. */
  readonly library = input<Library | null>();

  private readonly store = inject(LocalStoreService);
  private readonly keys = inject(KeyboardShortcutService);
  private readonly document = inject(DOCUMENT);
  private readonly injector = inject(Injector);

  protected readonly phase = signal<Phase>(this.store.getHideSpaceTour() ? 'hidden' : 'start');
  /** The marked step numbers found when the tour started, ascending. */
  private readonly steps = signal<readonly number[]>([]);
  /** Position in `steps` of the step shown. */
  private readonly at = signal(0);
  protected readonly step = computed<number | undefined>(() => this.steps()[this.at()]);
  protected readonly isFirst = computed(() => this.at() === 0);
  protected readonly isLast = computed(() => this.at() === this.steps().length - 1);
  protected readonly titleKey = computed(() => tourTextKey(this.step() ?? 0, 'title'));
  protected readonly descriptionKey = computed(() => tourTextKey(this.step() ?? 0, 'description'));
  protected readonly animation = computed(() => tourAnimation(this.step() ?? 0));
  protected readonly frame = signal<Box | null>(null);
  protected readonly dialogAt = signal<Point | null>(null);

  private readonly stepDialog = viewChild<ElementRef<HTMLElement>>('stepDialog');
  /** The highlighted element of the step shown. */
  private target: HTMLElement | null = null;
  private resizes: ResizeObserver | null = null;
  private observedDialog: HTMLElement | null = null;
  private running: Subscription | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.end());
  }

  /** Ends the tour wherever it is, for good. */
  end(): void {
    if (this.phase() === 'hidden') {
      return;
    }
    this.phase.set('hidden');
    this.running?.unsubscribe();
    this.running = null;
    this.resizes?.disconnect();
    this.resizes = null;
    this.observedDialog = null;
    this.target = null;
    this.frame.set(null);
    this.dialogAt.set(null);
    this.store.setHideSpaceTour();
  }

  protected begin(): void {
    if (this.phase() !== 'start') {
      return;
    }
    this.steps.set(collectTourSteps(this.document));
    this.phase.set('running');
    this.follow();
    this.go(0, 1);
  }

  protected next(): void {
    if (this.phase() === 'running') {
      this.go(this.at() + 1, 1);
    }
  }

  protected previous(): void {
    if (this.phase() === 'running' && !this.isFirst()) {
      this.go(this.at() - 1, -1);
    }
  }

  /** The modal also reports its own closing when the tour starts; only a close before that ends. */
  protected onStartDialogClosed(): void {
    if (this.phase() === 'start') {
      this.end();
    }
  }

  /**
   * Shows the step at `from`, or, when its element is no longer on the page,
   * the nearest one further on in `direction`. Running out going forward
   * finishes the tour; going back, the current step stays.
   */
  private go(from: number, direction: 1 | -1): void {
    const steps = this.steps();
    for (let i = from; i >= 0 && i < steps.length; i += direction) {
      const element = tourStepElement(this.document, steps[i]);
      if (element) {
        this.show(i, element);
        return;
      }
    }
    if (direction === 1) {
      this.end();
    }
  }

  private show(at: number, element: HTMLElement): void {
    if (this.target !== element) {
      if (this.target) {
        this.resizes?.unobserve(this.target);
      }
      this.resizes?.observe(element);
      this.target = element;
    }
    this.at.set(at);
    element.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    afterNextRender(
      () => {
        this.place();
        this.stepDialog()?.nativeElement.focus({ preventScroll: true });
      },
      { injector: this.injector },
    );
  }

  /** Puts the frame around the element and the dialog beside it, inside the window. */
  private place(): void {
    const dialog = this.stepDialog()?.nativeElement;
    const step = this.step();
    if (this.phase() !== 'running' || !dialog || step === undefined) {
      return;
    }
    if (!this.target?.isConnected) {
      // The page drew the element again (or dropped it): find it anew.
      this.go(this.at(), 1);
      return;
    }
    if (this.resizes && this.observedDialog !== dialog) {
      this.resizes.observe(dialog);
      this.observedDialog = dialog;
    }
    const r = this.target.getBoundingClientRect();
    const element = { top: r.top, left: r.left, width: r.width, height: r.height };
    const root = this.document.documentElement;
    this.frame.set(tourFrame(element));
    this.dialogAt.set(
      placeTourDialog(
        step,
        element,
        { width: dialog.offsetWidth, height: dialog.offsetHeight },
        { width: root.clientWidth, height: root.clientHeight },
      ),
    );
  }

  /** While the tour runs: the keys, and following the window's and the elements' sizes. */
  private follow(): void {
    const relayout = () => this.place();
    const window = this.document.defaultView;
    if (typeof ResizeObserver !== 'undefined') {
      this.resizes = new ResizeObserver(relayout);
    }
    window?.addEventListener('resize', relayout);
    // A scrolled page moves the element without resizing it.
    this.document.addEventListener('scroll', relayout, { capture: true, passive: true });
    this.running = new Subscription(() => {
      window?.removeEventListener('resize', relayout);
      this.document.removeEventListener('scroll', relayout, { capture: true });
    });
    this.running.add(
      this.keys.stepperArrows$().subscribe((event) => {
        event.preventDefault();
        if (event.key === 'ArrowLeft') {
          this.previous();
        } else {
          this.next();
        }
      }),
    );
    this.running.add(
      this.keys.enter$().subscribe((event) => {
        // A focused button of the step (close, previous) keeps Enter for itself.
        const focused = this.document.activeElement;
        const dialog = this.stepDialog()?.nativeElement;
        if (
          focused &&
          focused !== dialog &&
          dialog?.contains(focused) &&
          focused.matches('button, a[href]')
        ) {
          return;
        }
        event.preventDefault();
        this.next();
      }),
    );
  }
}
