import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  signal,
  viewChild,
} from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { InfiniteScrollComponent } from '../../../ui/infinite-scroll/infinite-scroll.component';
import { EmptySearchResultComponent } from '../../../ui/empty/empty-search-result.component';
import { filterItems } from '../../../ui/pipes/filter.pipe';
import { SearchComponent } from '../../../ui/search/search.component';
import { HelpModalsComponent } from '../figures/help-modals.component';
import { InstanceItem } from '../project.models';
import { SkeletonComponent } from '../shared/skeleton.component';
import { elementName } from './drilldown-figures';
import { InstanceRowComponent } from './instance-row.component';
import {
  INITIAL_INSTANCE_SORT,
  InstanceColumn,
  InstanceSort,
  nextSort,
  sortInstances,
} from './instance-sort';

interface Column {
  id: InstanceColumn;
  label: string;
  translate: boolean;
}

/** Rows drawn at first and added each time the end of the table comes near. */
export const ROWS_PER_PAGE = 100;

const COLUMNS: Column[] = [
  { id: 'name', label: 'project.overview.table.revit-instances.name', translate: true },
  { id: 'floor', label: 'project.overview.table.floor', translate: true },
  { id: 'carbonGFA', label: 'CO₂e/m²', translate: false },
  { id: 'carbon', label: 'project.overview.table.climate-impact', translate: true },
];

/** The elements of one Revit type: search, sortable columns, rows that open their products. */
@Component({
  selector: 'project-data-instances-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    SearchComponent,
    EmptySearchResultComponent,
    HelpModalsComponent,
    SkeletonComponent,
    InstanceRowComponent,
    InfiniteScrollComponent,
  ],
  template: `
    <section class="orvel-card">
      <header class="head">
        <button
          type="button"
          class="orvel-button tertiary small back"
          data-test="back"
          [attr.aria-label]="'navbar.back-button.title' | translate"
          (click)="back()"
        >
          <i class="iconoir-arrow-left" aria-hidden="true"></i>
        </button>
        <h2 class="orvel-heading-s">
          {{ 'project.overview.table.revit-instances.title' | translate }}
        </h2>
        <div class="tools">
          <orvel-search
            class="search"
            [placeholder]="'project.overview.table.search-placeholder' | translate"
            (searchOutput)="term.set($event)"
          />
          @if (showHelpButton()) {
            <help-modals
              [categoryName]="categoryName()"
              [typeName]="typeName()"
              [changeVariant]="'typeCategoryChange'"
              [excludeVariant]="'excludeElement'"
            />
          }
        </div>
      </header>
      <div class="table" role="table">
        <div class="row header" role="row">
          <span role="columnheader" class="expand"></span>
          @for (column of columns; track column.id) {
            <button
              type="button"
              role="columnheader"
              class="sort"
              [attr.data-sort]="column.id"
              [attr.aria-sort]="ariaSort(column.id)"
              (click)="sortBy(column.id)"
            >
              {{ column.translate ? (column.label | translate) : column.label }}
              @if (sort().column === column.id) {
                <i
                  [class]="
                    sort().direction === 'desc' ? 'iconoir-nav-arrow-down' : 'iconoir-nav-arrow-up'
                  "
                  aria-hidden="true"
                ></i>
              }
            </button>
          }
          <span role="columnheader">{{ 'project.overview.table.quantity' | translate }}</span>
        </div>
        @if (isLoading()) {
          @for (n of placeholders; track n) {
            <div class="row placeholder" role="row" data-test="placeholder-row">
              <span></span>
              @for (c of placeholderCells; track c) {
                <span role="cell"><app-skeleton height="1rem" /></span>
              }
            </div>
          }
        } @else if (rows().length === 0 && hasTerm()) {
          <empty-search-result [searchTerm]="term() ?? ''" (ctaClicked)="clearSearch()" />
        } @else {
          <app-infinite-scroll [rootMargin]="ahead" (loadMore)="showMore()">
            @for (instance of shownRows(); track instance.id; let i = $index) {
              <instance-row
                [instance]="instance"
                [isEven]="i % 2 === 1"
                [categoryName]="categoryName()"
                [typeName]="typeName()"
              />
            }
          </app-infinite-scroll>
        }
      </div>
    </section>
  `,
  styles: `
    :host {
      display: block;
      --instance-columns: 2rem minmax(8rem, 2fr) minmax(4rem, 1fr) minmax(6rem, 1fr)
        minmax(6rem, 1fr) minmax(5rem, 1fr);
    }
    .head {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      margin-bottom: 1rem;
    }
    .head h2 {
      flex: 1;
    }
    .tools {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .search {
      width: 14rem;
    }
    .row {
      display: grid;
      grid-template-columns: var(--instance-columns);
      align-items: center;
      gap: 0.5rem;
      padding: 0.625rem 0.5rem;
    }
    .header {
      border-bottom: 1px solid var(--base-30);
      color: var(--text-light);
    }
    .sort {
      display: inline-flex;
      align-items: center;
      gap: 0.25rem;
      padding: 0;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      text-align: left;
      cursor: pointer;
    }
  `,
})
export class ProjectDataInstancesTableComponent {
  readonly data = input.required<InstanceItem[]>();
  readonly typeName = input('');
  readonly categoryName = input('');
  readonly isLoading = input.required<boolean>();
  readonly showHelpButton = input(false);

  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly search = viewChild(SearchComponent);

  protected readonly columns = COLUMNS;
  protected readonly placeholders = Array.from({ length: 10 }, (_, i) => i);
  protected readonly placeholderCells = Array.from({ length: 5 }, (_, i) => i);
  protected readonly term = signal<string | null>(null);
  protected readonly sort = signal<InstanceSort>(INITIAL_INSTANCE_SORT);

  protected readonly hasTerm = computed(() => (this.term() ?? '').trim() !== '');
  /** Each element by its own name, whether or not the list was shortened before. */
  private readonly named = computed(() =>
    (Array.isArray(this.data()) ? this.data() : []).map((i) => ({
      ...i,
      name: elementName(i.name),
    })),
  );
  protected readonly rows = computed(() =>
    sortInstances(filterItems(this.named(), this.term(), 'name') ?? [], this.sort()),
  );

  /**
   * How many rows are drawn: a type may have thousands of elements, so rows
   * are added a page at a time as the end comes near, and every new list,
   * sort or search starts again from the first page.
   */
  private readonly shown = linkedSignal({ source: this.rows, computation: () => ROWS_PER_PAGE });
  protected readonly shownRows = computed(() => this.rows().slice(0, this.shown()));
  protected readonly ahead = { top: 0, right: 0, bottom: 600, left: 0 };

  protected showMore(): void {
    if (this.shown() < this.rows().length) this.shown.update((n) => n + ROWS_PER_PAGE);
  }

  protected sortBy(column: InstanceColumn): void {
    this.sort.update((current) => nextSort(current, column));
  }

  protected ariaSort(column: InstanceColumn): string | null {
    const sort = this.sort();
    if (sort.column !== column) return null;
    return sort.direction === 'asc' ? 'ascending' : 'descending';
  }

  protected clearSearch(): void {
    this.search()?.clear();
  }

  /** The category page, one level up. */
  protected back(): void {
    void this.router.navigate(['..'], { relativeTo: this.route });
  }
}
