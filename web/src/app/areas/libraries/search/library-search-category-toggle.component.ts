import { ChangeDetectionStrategy, Component, booleanAttribute, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * Search within one category or the whole library: two buttons, the
 * category's name and "All". Emits the new choice only when it changes.
 */
@Component({
  selector: 'library-search-category-toggle',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <div class="toggle" role="group">
      <button
        type="button"
        data-test="search-in-category"
        [class.selected]="isCategory()"
        [attr.aria-pressed]="isCategory()"
        [title]="category()"
        (click)="choose(true)"
      >
        {{ category() }}
      </button>
      <button
        type="button"
        data-test="search-in-all"
        [class.selected]="!isCategory()"
        [attr.aria-pressed]="!isCategory()"
        (click)="choose(false)"
      >
        {{ 'all' | translate }}
      </button>
    </div>
  `,
  styles: `
    :host {
      display: inline-block;
      min-width: 0;
    }
    .toggle {
      display: flex;
      gap: 0.125rem;
      padding: 0.125rem;
      border-radius: 0.5rem;
      background: var(--base-20);
    }
    button {
      max-width: 12rem;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
      padding: 0.25rem 0.75rem;
      border: 0;
      border-radius: 0.375rem;
      background: none;
      color: var(--text-light);
      font: inherit;
      font-size: 0.875rem;
      cursor: pointer;
    }
    button.selected {
      background: var(--base-00);
      color: var(--text-dark);
      box-shadow: var(--shadow-xs);
    }
    button:focus-visible {
      outline: none;
      box-shadow: var(--focus-ring);
    }
  `,
})
export class LibrarySearchCategoryToggleComponent {
  readonly category = input.required<string>();
  readonly isCategory = input(false, { transform: booleanAttribute });
  readonly useCategory = output<boolean>();

  protected choose(inCategory: boolean): void {
    if (inCategory !== this.isCategory()) this.useCategory.emit(inCategory);
  }
}
