import { NgComponentOutlet } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  Injectable,
  Injector,
  afterNextRender,
  booleanAttribute,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { DialogStateService } from './dialog-state.service';
import { KeyboardShortcutService } from '../keyboard/keyboard-shortcut.service';
import { enterActsOnPrimary } from './enter-target';
import { MODAL_FRAME_COMPONENTS } from './modal-frame';

export interface StepperConfig {
  /** Step texts, already translated. */
  steps: readonly string[];
  /** Index of the active step. */
  activeStep: number;
}

/**
 * The modals that are open, innermost last. When an inner modal closes over
 * an outer one, the dialog state goes back to the outer one instead of
 * reporting that no dialog is open.
 */
@Injectable({ providedIn: 'root' })
export class OpenModals {
  private readonly state = inject(DialogStateService);
  private readonly open: HTMLElement[] = [];

  add(dialog: HTMLElement): void {
    this.open.push(dialog);
    this.state.setOpen(dialog);
  }

  remove(dialog: HTMLElement): void {
    const at = this.open.indexOf(dialog);
    if (at < 0) {
      return;
    }
    this.open.splice(at, 1);
    const top = this.open.at(-1);
    if (top) {
      this.state.setOpen(top);
    } else {
      this.state.setClose();
    }
  }
}

/**
 * A modal dialog on the native `<dialog>`, shown while `open` is true.
 *
 * Enter clicks `primaryButton` when the focus is in a text field of the
 * dialog or on the dialog itself; Escape, the x button and a press on the
 * backdrop close it unless `disableClose`. Each close emits `onClose`; the
 * owner sets `open` back to false.
 *
 *   <orvel-modal [open]="editing()" [title]="'x.title' | translate" [primaryButton]="save" (onClose)="editing.set(false)">
 *     <input class="orvel-input" ... />
 *     <button #save class="orvel-button" (click)="store()">{{ 'save' | translate }}</button>
 *   </orvel-modal>
 */
@Component({
  selector: 'orvel-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  // `title` is an input here, not the element's hover text.
  host: { '[attr.title]': 'null' },
  imports: [NgComponentOutlet, TranslatePipe],
  template: `
    <dialog
      #dialog
      class="orvel-modal"
      tabindex="-1"
      [attr.aria-label]="title() || null"
      (close)="closed(true)"
      (cancel)="onCancel($event)"
      (mousedown)="onMouseDown($event)"
    >
      @if (isOpen()) {
        @for (frame of frameComponents; track $index) {
          <ng-container *ngComponentOutlet="frame" />
        }
      }
      @if (!disableClose()) {
        <button
          type="button"
          class="close-button orvel-button tertiary small"
          [attr.aria-label]="'close' | translate"
          (click)="close()"
        >
          <i class="iconoir-xmark"></i>
        </button>
      }
      @if (stepperConfig(); as stepper) {
        <ol class="orvel-stepper">
          @for (step of stepper.steps; track $index) {
            <li
              class="orvel-step"
              [class.active]="$index === stepper.activeStep"
              [attr.aria-current]="$index === stepper.activeStep ? 'step' : null"
            >
              {{ step }}
            </li>
          }
        </ol>
      }
      @if (topImage()) {
        <img class="top-image" [src]="topImage()" alt="" />
      }
      @if (iconClass()) {
        <div class="icon" [style.background]="iconBackground()">
          <i [class]="iconClass()"></i>
        </div>
      }
      @if (title()) {
        <h2 class="title orvel-heading-s">{{ title() }}</h2>
      }
      @if (descriptionHtml()) {
        <p class="description orvel-body-m text-light" [innerHTML]="descriptionHtml()"></p>
      } @else if (description()) {
        <p class="description orvel-body-m text-light">{{ description() }}</p>
      }
      <ng-content />
    </dialog>
  `,
  styles: `
    /*
     * Centred in the page area: below the title bar (a copy of which the
     * dialog shows above its backdrop) and, in the signed-in frame, beside
     * the sidebar (--page-area-left), with a margin all round. The page's
     * reset takes the browser's own auto margins away; they are put back.
     */
    dialog {
      --modal-top: 3rem;
      --modal-left: var(--page-area-left, 0px);
      inset: var(--modal-top) 0 0 var(--modal-left);
      margin: auto;
      width: calc(100vw - var(--modal-left) - 2rem);
      max-height: calc(100vh - var(--modal-top) - 2rem);
      overflow-y: auto;
      padding: 1.5rem;
      border: 0;
      outline: none;
    }
    dialog::backdrop {
      background: rgb(47 47 47 / 40%);
    }
    .close-button {
      position: absolute;
      top: 1rem;
      right: 1rem;
    }
    .top-image {
      display: block;
      width: calc(100% + 3rem);
      margin: -1.5rem -1.5rem 1.5rem;
    }
    .icon {
      display: grid;
      place-items: center;
      width: 3rem;
      height: 3rem;
      margin-bottom: 1rem;
      border-radius: 50%;
      font-size: 1.5rem;
    }
    .title {
      margin-bottom: 0.5rem;
      padding-right: 2.5rem;
      /* A name from outside may be one long word: it wraps instead of running under the close button. */
      overflow-wrap: anywhere;
    }
    .description {
      margin-bottom: 1.5rem;
    }
    .orvel-stepper {
      display: flex;
      gap: 1rem;
      margin-bottom: 1.5rem;
      list-style: none;
    }
  `,
})
export class ModalComponent {
  readonly title = input<string | null | undefined>('');
  /** Plain text under the title. */
  readonly description = input<string | null | undefined>('');
  /** Markup (built from escaped parts) shown in place of `description`. */
  readonly descriptionHtml = input<string | null | undefined>(null);
  readonly iconClass = input<string | null | undefined>(null);
  readonly iconBackground = input<string | null | undefined>(null);
  readonly fullWidthPrimaryButton = input(false, { transform: booleanAttribute });
  readonly disableClose = input(false, { transform: booleanAttribute });
  readonly topImage = input<string | null | undefined>(null);
  /** The button Enter clicks; usually a projected button marked with a reference. */
  readonly primaryButton = input.required<HTMLElement>();
  readonly stepperConfig = input<StepperConfig | null | undefined>(null);
  readonly open = input(false, { transform: booleanAttribute });

  readonly onClose = output<void>();

  protected readonly frameComponents = inject(MODAL_FRAME_COMPONENTS);
  protected readonly isOpen = signal(false);
  private readonly dialog = viewChild.required<ElementRef<HTMLDialogElement>>('dialog');
  private readonly keys = inject(KeyboardShortcutService);
  private readonly openModals = inject(OpenModals);
  private readonly injector = inject(Injector);
  private readonly document = inject(DOCUMENT);
  private keySubscription: Subscription | null = null;
  private destroyed = false;

  constructor() {
    effect(() => {
      const wanted = this.open();
      untracked(() => (wanted ? this.show() : this.close()));
    });
    effect((onCleanup) => {
      const button = this.primaryButton();
      if (this.fullWidthPrimaryButton()) {
        button.style.width = '100%';
        onCleanup(() => (button.style.width = ''));
      }
    });
    inject(DestroyRef).onDestroy(() => {
      this.destroyed = true;
      this.closed(false);
    });
  }

  /** Closes the dialog (whatever `disableClose` says) and emits `onClose`. */
  close(): void {
    this.closed(true);
  }

  protected closed(emit: boolean): void {
    if (!this.isOpen()) {
      return;
    }
    const dialog = this.dialog().nativeElement;
    this.isOpen.set(false);
    this.keySubscription?.unsubscribe();
    this.keySubscription = null;
    this.openModals.remove(dialog);
    if (dialog.open) {
      dialog.close();
    }
    if (emit && !this.destroyed) {
      this.onClose.emit();
    }
  }

  protected onCancel(event: Event): void {
    // Escape is handled through the shortcut service; this is the browser's
    // own close request (e.g. Escape with a modifier).
    event.preventDefault();
    if (!this.disableClose()) {
      this.close();
    }
  }

  protected onMouseDown(event: MouseEvent): void {
    const dialog = this.dialog().nativeElement;
    // A press on the backdrop reaches the dialog element itself, outside its box.
    if (event.target !== dialog || this.disableClose()) {
      return;
    }
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left &&
      event.clientX <= box.right &&
      event.clientY >= box.top &&
      event.clientY <= box.bottom;
    if (!inside) {
      this.close();
    }
  }

  private show(): void {
    const dialog = this.dialog().nativeElement;
    if (this.isOpen()) {
      return;
    }
    if (!dialog.open) {
      dialog.showModal();
    }
    this.isOpen.set(true);
    this.openModals.add(dialog);
    // The newest dialog takes Enter and Escape from whatever is below it.
    this.keySubscription = this.keys.escape$().subscribe((event) => {
      event.preventDefault();
      if (!this.disableClose()) {
        this.close();
      }
    });
    this.keySubscription.add(
      this.keys.enter$().subscribe((event) => {
        if (enterActsOnPrimary(this.document.activeElement, dialog)) {
          event.preventDefault();
          this.primaryButton().click();
        }
      }),
    );
    afterNextRender(() => this.focusFirstField(dialog), { injector: this.injector });
  }

  private focusFirstField(dialog: HTMLDialogElement): void {
    if (!this.isOpen()) {
      return;
    }
    const field = dialog.querySelector<HTMLElement>(
      'input:not([type=hidden]):not(:disabled), textarea:not(:disabled)',
    );
    (field ?? dialog).focus();
  }
}
