import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { MenuComponent, MenuItem } from '../../../ui/menu/menu.component';
import { DiscoverCategories, DiscoverCategory } from '../discover-categories';
import { DiscoverSearchService } from '../discover-search.service';
import { fileTypeFilterLabel } from '../discover-labels';

/** The search bar's category choice: all categories, then the table in code order. */
@Component({
  selector: 'discover-search-category-filter',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, MenuComponent],
  template: `
    <app-menu
      isDropDown
      search
      enableScrollToSelected
      size="m"
      searchPlaceholder="discover-search.category-search"
      [items]="items()"
    >
      <span class="label" data-test="category-filter">
        {{ category()?.name ?? ('discover-search.all-categories' | translate) }}
      </span>
      <i class="iconoir-nav-arrow-down" aria-hidden="true"></i>
    </app-menu>
  `,
  styles: `
    .label {
      max-width: 10rem;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
  `,
})
export class DiscoverSearchCategoryFilterComponent {
  readonly category = input<DiscoverCategory | null>(null);
  readonly search = output<string | null>();

  protected readonly items = computed((): MenuItem[] => {
    const current = this.category()?.code ?? null;
    return [
      {
        text: 'discover-search.all-categories',
        selected: current === null,
        action: () => this.search.emit(null),
      },
      ...DiscoverCategories.map((c) => ({
        text: c.name,
        selected: c.code === current,
        action: () => this.search.emit(c.code),
      })),
    ];
  });
}

/** The search bar's file-type choice: several types, applied together. */
@Component({
  selector: 'discover-search-file-types-filter',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, MenuComponent],
  template: `
    <app-menu
      isDropDown
      isMultiSelect
      search
      size="m"
      searchPlaceholder="discover-search.file-type-search"
      [items]="items()"
      (updateSelected)="apply($event)"
    >
      <span class="label" data-test="file-types-filter">
        @let l = label();
        @if ('key' in l) {
          {{ l.key | translate }}
        } @else {
          {{ l.name }}
          @if (l.more > 0) {
            <span class="more">+{{ l.more }}</span>
          }
        }
      </span>
      <i class="iconoir-nav-arrow-down" aria-hidden="true"></i>
    </app-menu>
  `,
  styles: `
    .label {
      max-width: 10rem;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .more {
      margin-left: 0.25rem;
      font-weight: 600;
    }
  `,
})
export class DiscoverSearchFileTypesFilterComponent {
  readonly activeFileTypeIds = input<string[]>([]);
  readonly search = output<string[]>();

  private readonly searchState = inject(DiscoverSearchService);
  private readonly ids = new Map<MenuItem, string>();

  protected readonly label = computed(() =>
    fileTypeFilterLabel(this.activeFileTypeIds(), this.searchState.availableFileTypes()),
  );

  protected readonly items = computed((): MenuItem[] => {
    const active = new Set(this.activeFileTypeIds());
    this.ids.clear();
    return this.searchState.availableFileTypes().map((type) => {
      const item: MenuItem = {
        text: type.name,
        numberOfProducts: type.numberOfProducts,
        selected: active.has(type.id),
      };
      this.ids.set(item, type.id);
      return item;
    });
  });

  protected apply(chosen: MenuItem[]): void {
    this.search.emit(chosen.map((item) => this.ids.get(item)).filter((id) => id !== undefined));
  }
}
