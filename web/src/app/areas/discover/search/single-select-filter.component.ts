import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { DetectClickOutsideDirective } from '../../../ui/click-outside/detect-click-outside.directive';
import { FilterItemComponent } from '../../../ui/filter-item/filter-item.component';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { OrderByPipe } from '../discover-labels';
import { FacetEntry } from '../discover.models';

export interface SingleSelectState {
  items: FacetEntry[];
  selectedId: string | null;
}

/**
 * A filter that picks one entry of a facet. The ticked row is only a draft
 * until "Apply"; closing without applying drops the draft.
 */
@Component({
  selector: 'app-single-select-filter',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, OrderByPipe, FilterItemComponent, DetectClickOutsideDirective],
  template: `
    <div class="wrapper" DetectClickOutside (clickOutside)="close()">
      <button
        type="button"
        class="orvel-button secondary small trigger"
        [class.active]="open() || state().selectedId !== null"
        [disabled]="state().items.length === 0"
        [attr.aria-expanded]="open()"
        (click)="toggle()"
      >
        {{ name() | translate }}
        <i class="iconoir-nav-arrow-down" aria-hidden="true"></i>
      </button>
      @if (open()) {
        <div class="panel orvel-global-menu orvel-shadow-l" [class.right]="alignment() === 'right'">
          <div class="items" role="radiogroup">
            @for (item of state().items | orderBy: 'name'; track item.id) {
              <app-filter-item
                type="radio"
                role="radio"
                [attr.aria-checked]="item.id === draft()"
                [name]="item.name"
                [numberOfProducts]="item.numberOfProducts"
                [selected]="item.id === draft()"
                (click)="tick(item.id)"
              />
            }
          </div>
          <div class="footer">
            <button type="button" class="orvel-button secondary small" (click)="reset()">
              Reset
            </button>
            <button type="button" class="orvel-button small" (click)="apply()">Apply</button>
          </div>
        </div>
      }
    </div>
  `,
  styles: `
    :host {
      display: inline-block;
    }
    .wrapper {
      position: relative;
    }
    .trigger {
      display: flex;
      align-items: center;
      gap: 0.25rem;
    }
    .trigger.active {
      border-color: var(--base-100);
      background: var(--base-20);
    }
    .panel {
      position: absolute;
      top: calc(100% + 0.25rem);
      left: 0;
      z-index: 50;
      min-width: 15rem;
      max-width: 21rem;
    }
    .panel.right {
      left: auto;
      right: 0;
    }
    .items {
      max-height: 16rem;
      overflow-y: auto;
    }
    .footer {
      display: flex;
      justify-content: space-between;
      gap: 0.5rem;
      padding: 0.5rem 0.25rem 0.25rem;
    }
  `,
})
export class SingleSelectFilterComponent {
  readonly name = input.required<string>();
  readonly state = input.required<SingleSelectState>();
  readonly alignment = input<'left' | 'right'>('left');
  readonly selected = output<string | null>();

  private readonly keys = inject(KeyboardShortcutService);
  protected readonly open = signal(false);
  protected readonly draft = signal<string | null>(null);
  private escape: Subscription | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.escape?.unsubscribe());
  }

  protected toggle(): void {
    if (this.open()) {
      this.close();
      return;
    }
    this.draft.set(this.state().selectedId);
    this.open.set(true);
    this.escape = this.keys.escape$().subscribe((event) => {
      event.preventDefault();
      this.close();
    });
  }

  /** Closes without applying: the draft goes back to what was selected. */
  close(): void {
    if (!this.open()) return;
    this.open.set(false);
    this.draft.set(this.state().selectedId);
    this.escape?.unsubscribe();
    this.escape = null;
  }

  protected tick(id: string): void {
    this.draft.set(this.draft() === id ? null : id);
  }

  protected reset(): void {
    this.draft.set(null);
    this.selected.emit(null);
    this.close();
  }

  protected apply(): void {
    this.selected.emit(this.draft());
    this.close();
  }
}
