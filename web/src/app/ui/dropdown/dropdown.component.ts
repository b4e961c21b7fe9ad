import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  Injector,
  afterNextRender,
  booleanAttribute,
  computed,
  effect,
  inject,
  input,
  linkedSignal,
  output,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription, merge } from 'rxjs';
import { DetectClickOutsideDirective } from '../click-outside/detect-click-outside.directive';
import { KeyboardShortcutService } from '../keyboard/keyboard-shortcut.service';
import { filterItems } from '../pipes/filter.pipe';
import { TooltipDirective } from '../tooltip/tooltip.directive';
import { TooltipPlacement } from '../tooltip/tooltip-placement';
import { DropdownPlacement, placeDropdownList } from './dropdown-placement';

export interface DropdownItem {
  id: string;
  /** Shown as text. */
  text: string;
  /** Markup the caller built from escaped parts; shown instead of `text` when given. */
  html?: string;
  selected?: boolean;
  disabled?: boolean;
  /** A heading between groups: shown, never chosen. */
  isHeader?: boolean;
  iconClass?: string;
  badgeImage?: string;
}

type PopoverElement = HTMLElement & { showPopover?: () => void };

/**
 * A button that opens a list to choose one item from. The list is a popover
 * in the top layer, so no container clips it (dialogs and flyouts included);
 * it is placed by `placeDropdownList` each time it opens.
 */
@Component({
  selector: 'orvel-dropdown',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet, TranslatePipe, TooltipDirective, DetectClickOutsideDirective],
  host: {
    class: 'orvel-dropdown',
    '[class.open]': 'isOpen()',
    '[class.error]': '!!errorMessage()',
  },
  template: `
    <div class="wrapper" DetectClickOutside (clickOutside)="close(false)">
      <button
        #button
        type="button"
        [class]="baseClass()"
        [disabled]="disabled()"
        [tooltip]="tooltip()"
        [t-placement]="tooltipPlacement()"
        aria-haspopup="listbox"
        [attr.aria-expanded]="isOpen()"
        (click)="toggle()"
        (keydown)="onButtonKeydown($event)"
      >
        @if (showPlaceholder() && placeholderHtml()) {
          <span class="label" [innerHTML]="placeholderHtml()"></span>
        } @else {
          <span class="label">{{ label() }}</span>
        }
        <i class="iconoir-nav-arrow-down chevron"></i>
      </button>
      @if (isOpen()) {
        <div
          #list
          class="list orvel-shadow-l"
          popover="manual"
          role="listbox"
          (keydown)="onListKeydown($event)"
        >
          @if (enableSearch()) {
            <input
              #search
              class="orvel-input search"
              type="search"
              autocomplete="off"
              [placeholder]="'search' | translate"
              [value]="term()"
              (input)="term.set($any($event.target).value)"
            />
          }
          @for (item of visibleItems(); track item.id) {
            @if (item.isHeader) {
              <div class="header orvel-notation-s text-light" role="presentation">
                <ng-container *ngTemplateOutlet="content; context: { $implicit: item }" />
              </div>
            } @else {
              <button
                type="button"
                class="item"
                role="option"
                [class.selected]="item.id === chosenId()"
                [class.truncate]="truncateItemText()"
                [attr.aria-selected]="item.id === chosenId()"
                [disabled]="item.disabled"
                [tooltip]="truncateItemText() ? item.text : null"
                t-delay
                (click)="choose(item)"
              >
                <ng-container *ngTemplateOutlet="content; context: { $implicit: item }" />
              </button>
            }
          } @empty {
            <div class="empty orvel-body-s text-light">
              {{ 'orvel-dropdown.empty-search' | translate }}
            </div>
          }
        </div>
      }
    </div>
    @if (errorMessage()) {
      <p class="orvel-error-message orvel-notation-s">{{ errorMessage() }}</p>
    }
    <ng-template #content let-item>
      @if (item.iconClass) {
        <i [class]="item.iconClass"></i>
      }
      @if (item.badgeImage) {
        <img class="badge" [src]="item.badgeImage" alt="" />
      }
      @if (item.html) {
        <span class="text" [innerHTML]="item.html"></span>
      } @else {
        <span class="text">{{ item.text }}</span>
      }
    </ng-template>
  `,
  styles: `
    :host {
      display: inline-block;
      position: relative;
    }
    .wrapper > button {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      max-width: 100%;
    }
    .label {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    /* Placed by the component; the look comes from the design layer. */
    .list {
      position: fixed;
      inset: auto;
      margin: 0;
      max-width: 21.625rem;
      max-height: 20rem;
      overflow-y: auto;
    }
    .item:focus-visible {
      background: var(--base-20);
      outline: none;
    }
    .item.truncate .text {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .badge {
      height: 1rem;
    }
    .search {
      margin-bottom: 0.25rem;
    }
    .empty {
      padding: 0.5rem 0.75rem;
    }
  `,
})
export class DropdownComponent {
  readonly items = input<readonly DropdownItem[]>([]);
  readonly errorMessage = input<string | null | undefined>('');
  readonly enableSearch = input(false, { transform: booleanAttribute });
  /** Shown while nothing is chosen, as text. */
  readonly placeholder = input<string | null | undefined>('');
  /** Markup (built from escaped parts) shown in place of `placeholder`. */
  readonly placeholderHtml = input<string | null | undefined>(null);
  /** Shows the placeholder even when an item is chosen. */
  readonly forcePlaceholderText = input(false, { transform: booleanAttribute });
  readonly tooltip = input<string | null | undefined>(null);
  readonly tooltipPlacement = input<TooltipPlacement>('top');
  readonly disabled = input(false, { transform: booleanAttribute });
  readonly truncateItemText = input(false, { transform: booleanAttribute });
  readonly baseClass = input('base orvel-button tertiary');
  readonly placement = input<DropdownPlacement>('left');

  readonly selectedId = output<string>();

  private readonly keys = inject(KeyboardShortcutService);
  private readonly injector = inject(Injector);
  private readonly window = inject(DOCUMENT).defaultView;
  private readonly button = viewChild.required<ElementRef<HTMLButtonElement>>('button');
  private readonly list = viewChild<ElementRef<PopoverElement>>('list');

  protected readonly isOpen = signal(false);
  protected readonly term = signal('');
  protected readonly chosenId = linkedSignal<string | null>(
    () => this.items().find((i) => i.selected && !i.isHeader)?.id ?? null,
  );
  protected readonly visibleItems = computed(() => filterItems(this.items(), this.term(), 'text'));
  protected readonly showPlaceholder = computed(
    () => this.forcePlaceholderText() || this.chosenItem() === undefined,
  );
  protected readonly label = computed(() =>
    this.showPlaceholder() ? (this.placeholder() ?? '') : (this.chosenItem()?.text ?? ''),
  );
  private readonly chosenItem = computed(() => this.items().find((i) => i.id === this.chosenId()));
  private keySubscription: Subscription | null = null;

  constructor() {
    effect(() => {
      if (this.disabled()) {
        untracked(() => this.close(false));
      }
    });
    // A list removed while open must not keep Escape and Enter from the rest.
    inject(DestroyRef).onDestroy(() => this.keySubscription?.unsubscribe());
  }

  protected toggle(): void {
    if (this.isOpen()) {
      this.close(true);
    } else {
      this.open(false);
    }
  }

  open(focusList: boolean): void {
    if (this.isOpen() || this.disabled()) {
      return;
    }
    this.term.set('');
    this.isOpen.set(true);
    // The list takes Escape and Enter from anything below it (a dialog, a page).
    this.keySubscription = merge(this.keys.escape$(), this.keys.enter$()).subscribe((event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        this.close(true);
      }
    });
    afterNextRender(() => this.showList(focusList), { injector: this.injector });
  }

  close(returnFocus: boolean): void {
    if (!this.isOpen()) {
      return;
    }
    this.keySubscription?.unsubscribe();
    this.keySubscription = null;
    this.isOpen.set(false);
    if (returnFocus) {
      this.button().nativeElement.focus();
    }
  }

  protected choose(item: DropdownItem): void {
    if (item.disabled || item.isHeader) {
      return;
    }
    this.chosenId.set(item.id);
    this.selectedId.emit(item.id);
    this.close(true);
  }

  protected onButtonKeydown(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (this.isOpen()) {
        this.focusItem(0);
      } else {
        this.open(true);
      }
    }
  }

  protected onListKeydown(event: KeyboardEvent): void {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') {
      return;
    }
    event.preventDefault();
    const items = this.itemButtons();
    const at = items.indexOf(event.target as HTMLButtonElement);
    if (at < 0) {
      this.focusItem(event.key === 'ArrowDown' ? 0 : items.length - 1);
    } else {
      this.focusItem(
        event.key === 'ArrowDown' ? Math.min(at + 1, items.length - 1) : Math.max(at - 1, 0),
      );
    }
  }

  private showList(focusList: boolean): void {
    const list = this.list()?.nativeElement;
    if (!list) {
      return;
    }
    if (typeof list.showPopover === 'function') {
      list.showPopover();
    }
    // At least as wide as the button, up to the list's own maximum width.
    list.style.minWidth = `min(${this.button().nativeElement.offsetWidth}px, 21.625rem)`;
    const size = list.getBoundingClientRect();
    const at = placeDropdownList(
      this.button().nativeElement.getBoundingClientRect(),
      { width: size.width, height: size.height },
      this.placement(),
      { width: this.window?.innerWidth ?? 0, height: this.window?.innerHeight ?? 0 },
    );
    list.style.top = `${at.top}px`;
    list.style.left = `${at.left}px`;

    const selected = list.querySelector<HTMLElement>('.item.selected');
    selected?.scrollIntoView?.({ block: 'center' });
    const search = list.querySelector<HTMLInputElement>('input.search');
    if (focusList) {
      this.focusItem(0);
    } else if (search) {
      search.focus();
    }
  }

  private itemButtons(): HTMLButtonElement[] {
    const list = this.list()?.nativeElement;
    return list
      ? Array.from(list.querySelectorAll<HTMLButtonElement>('button.item:not(:disabled)'))
      : [];
  }

  private focusItem(index: number): void {
    this.itemButtons()[index]?.focus();
  }
}
