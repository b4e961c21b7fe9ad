import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, booleanAttribute, input } from '@angular/core';

export type FilterItemType = 'radio' | 'checkbox' | 'parent';

/**
 * One row of a filter list. It only shows the state: a click on the row goes
 * to the list, which decides what is selected.
 */
@Component({
  selector: 'app-filter-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DecimalPipe],
  host: { '[class.selected]': 'selected()' },
  template: `
    @if (type() === 'parent') {
      <span class="name">{{ name() }}</span>
      <i class="iconoir-nav-arrow-right" aria-hidden="true"></i>
    } @else {
      <input
        [class]="type() === 'radio' ? 'orvel-radio' : 'orvel-checkbox'"
        [type]="type()"
        tabindex="-1"
        [checked]="selected()"
        (click)="$event.preventDefault()"
      />
      <span class="name">{{ name() }}</span>
      @if (numberOfProducts() != null) {
        <span class="orvel-badge">{{ numberOfProducts() | number }}</span>
      }
    }
  `,
  styles: `
    :host {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      padding: 0.375rem 0.5rem;
      cursor: pointer;
    }
    .name {
      flex: 1;
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
  `,
})
export class FilterItemComponent {
  readonly name = input<string>('');
  readonly type = input<FilterItemType>('checkbox');
  readonly numberOfProducts = input<number | null | undefined>(null);
  readonly selected = input(false, { transform: booleanAttribute });
}
