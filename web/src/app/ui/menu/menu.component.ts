import {
  ChangeDetectionStrategy,
  Component,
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
import { DecimalPipe } from '@angular/common';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { EMPTY, switchMap } from 'rxjs';
import { DetectClickOutsideDirective } from '../click-outside/detect-click-outside.directive';
import { KeyboardShortcutService } from '../keyboard/keyboard-shortcut.service';
import { filterItems } from '../pipes/filter.pipe';
import { OpenMenuService } from './open-menu.service';

export interface MenuItem {
  /** A translation key. */
  text: string;
  action?: () => void;
  selected?: boolean;
  iconClass?: string;
  /** An image address shown before the text. */
  icon?: string;
  numberOfProducts?: number;
  /** Marks the item's button (data-test) for tests that drive the page. */
  testId?: string;
}

/** How far a box must move to lie inside a container (0 when it already does). */
export function shiftInside(
  box: { top: number; left: number; right: number; bottom: number },
  container: { top: number; left: number; right: number; bottom: number },
): { x: number; y: number } {
  const axis = (start: number, end: number, min: number, max: number) => {
    if (end > max) {
      return Math.max(max - end, min - start);
    }
    return start < min ? min - start : 0;
  };
  return {
    x: axis(box.left, box.right, container.left, container.right),
    y: axis(box.top, box.bottom, container.top, container.bottom),
  };
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let el = element.parentElement; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (/(auto|scroll)/.test(style.overflowY + style.overflowX)) {
      return el;
    }
  }
  return null;
}

/**
 * A menu behind a button: three dots, or the projected content in drop-down
 * form. Opening one menu closes any other in the application.
 */
@Component({
  selector: 'app-menu',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, DecimalPipe, DetectClickOutsideDirective],
  template: `
    <div class="wrapper" DetectClickOutside (clickOutside)="close()">
      <button
        type="button"
        class="trigger"
        [class.dots]="!isDropDown()"
        aria-haspopup="menu"
        [attr.aria-expanded]="isOpenNow()"
        (click)="toggle()"
      >
        @if (isDropDown()) {
          <ng-content />
        } @else {
          <i class="iconoir-more-horiz"></i>
        }
      </button>
      @if (isOpenNow()) {
        <div
          #panel
          class="panel orvel-global-menu orvel-shadow-l"
          [class]="'size-' + size()"
          [style.border-radius]="borderRadius()"
          role="menu"
        >
          @if (search()) {
            <input
              #searchField
              class="orvel-input search"
              type="search"
              autocomplete="off"
              [placeholder]="searchPlaceholder() ? (searchPlaceholder() | translate) : ''"
              [value]="term()"
              (input)="term.set($any($event.target).value)"
            />
          }
          <div class="items">
            @for (item of visibleItems(); track $index) {
              <button
                type="button"
                class="item"
                [attr.role]="isMultiSelect() ? 'menuitemcheckbox' : 'menuitem'"
                [class.selected]="chosen().has(item)"
                [attr.data-test]="item.testId ?? null"
                [attr.aria-checked]="isMultiSelect() ? chosen().has(item) : null"
                (click)="onItemClick(item)"
              >
                @if (isMultiSelect()) {
                  <input
                    class="orvel-checkbox"
                    type="checkbox"
                    tabindex="-1"
                    [checked]="chosen().has(item)"
                    (click)="$event.preventDefault()"
                  />
                }
                @if (item.iconClass) {
                  <i [class]="item.iconClass"></i>
                }
                @if (item.icon) {
                  <img class="icon" [src]="item.icon" alt="" />
                }
                <span class="text">{{ item.text | translate }}</span>
                @if (item.numberOfProducts != null) {
                  <span class="orvel-badge">{{ item.numberOfProducts | number }}</span>
                }
              </button>
            } @empty {
              <div class="empty">¯\\_(ツ)_/¯</div>
            }
          </div>
          @if (isMultiSelect()) {
            <div class="footer">
              <button type="button" class="orvel-button secondary small" (click)="reset()">
                Reset
              </button>
              <button type="button" class="orvel-button small" (click)="apply()">Apply</button>
            </div>
          }
        </div>
      }
    </div>
  `,
  styles: `
    :host {
      position: relative;
      display: inline-block;
    }
    .trigger {
      display: flex;
      align-items: center;
      gap: 0.25rem;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      cursor: pointer;
    }
    /* Placed by the component; the look comes from the design layer. */
    .panel {
      position: absolute;
      top: calc(100% + 0.25rem);
      left: 0;
      z-index: 50;
      max-height: 20rem;
    }
    .items {
      overflow-y: auto;
    }
    .size-s .item {
      padding: 0.25rem 0.5rem;
    }
    .text {
      flex: 1;
    }
    .icon {
      height: 1rem;
    }
    .empty {
      padding: 0.5rem 0.75rem;
      text-align: center;
    }
    .footer {
      display: flex;
      justify-content: space-between;
      gap: 0.5rem;
      padding: 0.5rem 0.25rem 0.25rem;
    }
  `,
})
export class MenuComponent {
  readonly items = input<readonly MenuItem[]>([]);
  readonly size = input<'s' | 'm' | 'l'>('s');
  readonly borderRadius = input('0.25rem');
  readonly isDropDown = input(false, { transform: booleanAttribute });
  readonly search = input(false, { transform: booleanAttribute });
  readonly searchPlaceholder = input('');
  readonly isMultiSelect = input(false, { transform: booleanAttribute });
  readonly enableScrollToSelected = input(false, { transform: booleanAttribute });

  readonly isOpen = output<boolean>();
  readonly updateSelected = output<MenuItem[]>();

  private readonly openMenu = inject(OpenMenuService);
  private readonly translate = inject(TranslateService);
  private readonly keys = inject(KeyboardShortcutService);
  private readonly injector = inject(Injector);
  private readonly panel = viewChild<ElementRef<HTMLElement>>('panel');

  protected readonly isOpenNow = computed(() => this.openMenu.current() === this);
  protected readonly term = signal('');
  protected readonly chosen = linkedSignal(
    () => new Set(this.items().filter((item) => item.selected)),
  );
  protected readonly visibleItems = computed(() => {
    const labelled = this.items().map((item) => ({
      item,
      label: this.translate.instant(item.text) as string,
    }));
    return filterItems(labelled, this.term(), 'label').map((l) => l.item);
  });

  constructor() {
    let wasOpen = false;
    effect(() => {
      const open = this.isOpenNow();
      if (open === wasOpen) {
        return;
      }
      wasOpen = open;
      untracked(() => {
        this.isOpen.emit(open);
        if (open) {
          this.term.set('');
          afterNextRender(() => this.arrange(), { injector: this.injector });
        }
      });
    });
    // While open, Escape closes this menu before anything below it.
    toObservable(this.isOpenNow)
      .pipe(
        switchMap((open) => (open ? this.keys.escape$() : EMPTY)),
        takeUntilDestroyed(),
      )
      .subscribe((event) => {
        event.preventDefault();
        this.close();
      });
    // A destroyed open menu must not stay registered as the open one.
    inject(DestroyRef).onDestroy(() => this.openMenu.close(this));
  }

  toggle(): void {
    if (this.isOpenNow()) {
      this.close();
    } else {
      this.openMenu.open(this);
    }
  }

  close(): void {
    this.openMenu.close(this);
  }

  protected onItemClick(item: MenuItem): void {
    item.action?.();
    if (this.isMultiSelect()) {
      const next = new Set(this.chosen());
      if (!next.delete(item)) {
        next.add(item);
      }
      this.chosen.set(next);
      return;
    }
    if (this.isDropDown()) {
      this.chosen.set(new Set([item]));
      this.updateSelected.emit([item]);
    }
    this.close();
  }

  protected reset(): void {
    this.chosen.set(new Set());
    this.updateSelected.emit([]);
    this.close();
  }

  protected apply(): void {
    this.updateSelected.emit(this.items().filter((item) => this.chosen().has(item)));
    this.close();
  }

  private arrange(): void {
    const panel = this.panel()?.nativeElement;
    if (!panel) {
      return;
    }
    const container = scrollingAncestor(panel);
    if (container) {
      const shift = shiftInside(panel.getBoundingClientRect(), container.getBoundingClientRect());
      if (shift.x !== 0 || shift.y !== 0) {
        panel.style.transform = `translate(${shift.x}px, ${shift.y}px)`;
      }
    }
    if (this.enableScrollToSelected()) {
      panel.querySelector<HTMLElement>('.item.selected')?.scrollIntoView?.({ block: 'center' });
    }
    panel.querySelector<HTMLInputElement>('input.search')?.focus();
  }
}
