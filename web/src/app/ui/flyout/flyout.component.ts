import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  ElementRef,
  booleanAttribute,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { EMPTY, merge, switchMap } from 'rxjs';
import { fadeInOut, slideInOut } from '../animations';
import { KeyboardShortcutService } from '../keyboard/keyboard-shortcut.service';
import { enterActsOnPrimary } from '../modal/enter-target';

/**
 * A side panel under the title bar, over a backdrop. Escape or a click on the
 * backdrop emits `onClose`; Enter emits the primary click when the focus is
 * in a text field of the panel, on the panel itself or nowhere in particular.
 */
@Component({
  selector: 'orvel-flyout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  // `title` is an input here, not the element's hover text.
  host: { '[attr.title]': 'null' },
  imports: [TranslatePipe],
  animations: [slideInOut, fadeInOut],
  template: `
    @if (open()) {
      <div class="backdrop" @fadeInOut (click)="onClose.emit()"></div>
      <aside
        #panel
        class="orvel-flyout panel"
        role="dialog"
        tabindex="-1"
        [attr.aria-label]="title() || null"
        @slideInOut
      >
        <header class="head">
          <div class="titles">
            @if (title()) {
              <h2 class="orvel-heading-s">{{ title() }}</h2>
            }
            @if (descriptionHtml()) {
              <p class="orvel-body-s text-light" [innerHTML]="descriptionHtml()"></p>
            } @else if (description()) {
              <p class="orvel-body-s text-light">{{ description() }}</p>
            }
          </div>
          @if (showCloseButton()) {
            <button
              type="button"
              class="close orvel-button tertiary small"
              [attr.aria-label]="'close' | translate"
              (click)="onClose.emit()"
            >
              <i class="iconoir-xmark"></i>
            </button>
          }
        </header>
        <ng-content select="[navigation]" />
        <div class="content"><ng-content /></div>
        @if (secondaryButtonText() || primaryButtonText()) {
          <footer class="foot">
            @if (secondaryButtonText()) {
              <button
                type="button"
                class="orvel-button secondary"
                (click)="onSecondaryButtonClick.emit()"
              >
                {{ secondaryButtonText() }}
              </button>
            }
            @if (primaryButtonText()) {
              <button type="button" class="orvel-button" (click)="onPrimaryButtonClick.emit()">
                {{ primaryButtonText() }}
              </button>
            }
          </footer>
        }
      </aside>
    }
  `,
  styles: `
    .backdrop {
      position: fixed;
      inset: 3rem 0 0 0;
      z-index: 90;
      background: rgb(47 47 47 / 40%);
    }
    .panel {
      position: fixed;
      top: 3rem;
      right: 0;
      bottom: 0;
      /* Between the title bar and the window's bottom, not the design
         layer's full height (which would run 3rem past the bottom). */
      height: auto;
      z-index: 91;
      display: flex;
      flex-direction: column;
      width: min(40rem, 100%);
      background: var(--base-00);
      outline: none;
    }
    .head {
      display: flex;
      align-items: flex-start;
      gap: 1rem;
      padding: 1.5rem 1.5rem 1rem;
    }
    .titles {
      flex: 1;
      min-width: 0;
    }
    .content {
      flex: 1;
      overflow-y: auto;
      padding: 0 1.5rem 1.5rem;
    }
    .foot {
      display: flex;
      justify-content: flex-end;
      gap: 0.75rem;
      padding: 1rem 1.5rem;
      border-top: 1px solid var(--base-30);
    }
  `,
})
export class FlyoutComponent {
  readonly open = input(false, { transform: booleanAttribute });
  readonly showCloseButton = input(true, { transform: booleanAttribute });
  readonly title = input<string | null | undefined>('');
  readonly description = input<string | null | undefined>('');
  /** Markup (built from escaped parts) shown in place of `description`. */
  readonly descriptionHtml = input<string | null | undefined>(null);
  readonly secondaryButtonText = input<string | null | undefined>('');
  readonly primaryButtonText = input<string | null | undefined>('');

  readonly onClose = output<void>();
  readonly onSecondaryButtonClick = output<void>();
  readonly onPrimaryButtonClick = output<void>();

  private readonly panel = viewChild<ElementRef<HTMLElement>>('panel');

  constructor() {
    const keys = inject(KeyboardShortcutService);
    const document = inject(DOCUMENT);
    // While open, the flyout takes Escape and Enter from the page; a dialog
    // opened over it takes them from the flyout.
    toObservable(this.open)
      .pipe(
        switchMap((open) => (open ? merge(keys.escape$(), keys.enter$()) : EMPTY)),
        takeUntilDestroyed(),
      )
      .subscribe((event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          this.onClose.emit();
          return;
        }
        const panel = this.panel()?.nativeElement;
        const focused = document.activeElement;
        const idle = focused === null || focused === document.body;
        if (panel && this.primaryButtonText() && (idle || enterActsOnPrimary(focused, panel))) {
          event.preventDefault();
          this.onPrimaryButtonClick.emit();
        }
      });
  }
}
