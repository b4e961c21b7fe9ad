import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { DiscoverSearchService } from '../discover-search.service';
import { FacetEntry } from '../discover.models';
import { SingleSelectFilterComponent } from './single-select-filter.component';

/** The filters above the results: the sub-category while a category is chosen. */
@Component({
  selector: 'app-discover-filters',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [SingleSelectFilterComponent],
  template: `
    @if (search.category() && subCategories().length > 0) {
      <app-single-select-filter
        name="filter.subcategory"
        [state]="subCategoryState()"
        (selected)="search.chooseSubCategory($event)"
      />
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-wrap: wrap;
      gap: 0.5rem;
    }
  `,
})
export class DiscoverFiltersComponent {
  readonly subCategories = input<FacetEntry[]>([]);
  protected readonly search = inject(DiscoverSearchService);
  protected readonly subCategoryState = computed(() => ({
    items: this.subCategories(),
    selectedId: this.search.subCategory(),
  }));
}
