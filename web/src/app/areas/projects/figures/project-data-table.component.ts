import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { EmptySearchResultComponent } from '../../../ui/empty/empty-search-result.component';
import { FiletypeIconComponent } from '../../../ui/filetype-icon/filetype-icon.component';
import { filterItems } from '../../../ui/pipes/filter.pipe';
import { SearchComponent } from '../../../ui/search/search.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ProjectStore } from '../project/project.store';
import { ProjectProductGroupClickedEvent, ProjectTelemetryService } from '../project-telemetry';
import { BreakdownItem, Quantity } from '../project.models';
import { DynamicDecimalPipe, dynamicDecimal } from './figures';
import { HelpModalsComponent } from './help-modals.component';
import { QuevantDialogComponent } from './quevant-dialog.component';
import { TableSort, initialSort, nextSort, sortRows } from './table-sort';

export type BreakdownColumn = 'name' | 'carbonGFA' | 'carbon';

/** "12 m², 3 pcs": each amount with its unit. */
export function quantityText(quantities: readonly Quantity[] | null | undefined): string {
  return (quantities ?? [])
    .filter((q) => !!q)
    .map((q) => `${dynamicDecimal(q.amount)} ${q.unit ?? ''}`.trim())
    .join(', ');
}

/** The rows a table shows: sorted, then kept by the search term (see `filterItems`). */
export function visibleRows<T>(
  rows: readonly T[],
  sort: TableSort,
  term: string,
  nameField = 'name',
): T[] {
  return filterItems(sortRows(rows, sort), term, nameField);
}

/** The breakdown table: sortable columns, search, rows that navigate or explain. */
@Component({
  selector: 'project-data-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    DynamicDecimalPipe,
    EmptySearchResultComponent,
    FiletypeIconComponent,
    HelpModalsComponent,
    QuevantDialogComponent,
    SearchComponent,
    TooltipDirective,
    TranslatePipe,
  ],
  template: `
    <header>
      @if (showBackButton()) {
        <button
          type="button"
          class="orvel-button tertiary small back"
          [attr.aria-label]="'project.overview.table.back' | translate"
          (click)="back()"
        >
          <i class="iconoir-arrow-left" aria-hidden="true"></i>
        </button>
      }
      <h3 class="orvel-heading-s title">{{ title() }}</h3>
      @if (enableSearch()) {
        <orvel-search
          #search
          class="search"
          [placeholder]="'project.overview.table.search-placeholder' | translate"
          (searchOutput)="term.set($event ?? '')"
        />
      }
      @if (showHelpButton()) {
        <help-modals
          [categoryName]="categoryName() ?? ''"
          [typeName]="typeName() ?? ''"
          changeVariant="typeCategoriesChange"
          excludeVariant="excludeTypes"
        />
      }
    </header>
    <div class="scroll">
      <table class="orvel-table">
        <thead>
          <tr>
            @for (column of sortable; track column.key) {
              <th [attr.aria-sort]="ariaSort(column.key)">
                <button type="button" class="sort" (click)="sortBy(column.key)">
                  {{ column.key === 'name' ? name() : (column.label | translate) }}
                  <i [class]="sortIcon(column.key)" aria-hidden="true"></i>
                </button>
              </th>
            }
            <th>{{ 'project.overview.table.quantity' | translate }}</th>
            <th>{{ 'project.overview.table.source' | translate }}</th>
          </tr>
        </thead>
        <tbody>
          @if (isLoading()) {
            @for (row of placeholders; track row) {
              <tr class="placeholder" aria-hidden="true">
                <td colspan="5"><div class="pulse"></div></td>
              </tr>
            }
          } @else {
            @for (item of rows(); track $index) {
              <tr
                tabindex="0"
                [class.active]="active() !== null && active() !== undefined && item.id === active()"
                (click)="rowClicked(item)"
                (keydown.enter)="rowClicked(item)"
              >
                <td class="name">
                  @if (showIndicator()) {
                    <span class="dot" [style.background]="item.color ?? null"></span>
                  } @else {
                    <app-filetype-icon class="revit" extension="rvt" />
                  }
                  <span class="text" [tooltip]="item.name">{{ item.name }}</span>
                </td>
                <td>{{ item.carbonGFA | dynamicDecimal }} kg CO2e</td>
                <td>{{ tons(item.carbon) | dynamicDecimal }} ton CO2e</td>
                <td>{{ quantities(item) }}</td>
                <td class="sources">
                  @if (hasGeneric(item)) {
                    <i class="iconoir-database" aria-hidden="true"></i>
                  }
                  @for (source of specificSources(item); track $index) {
                    @if (source.logo) {
                      <img
                        [src]="source.logo"
                        [alt]="source.name"
                        [tooltip]="source.name"
                        width="20"
                        height="20"
                      />
                    }
                  }
                </td>
              </tr>
            }
          }
        </tbody>
      </table>
      @if (showNoMatch()) {
        <empty-search-result [searchTerm]="term().trim()" (ctaClicked)="clearSearch()" />
      }
    </div>
    <quevant-dialog
      [open]="quevantOpen()"
      [projectId]="projectId()"
      (closed)="quevantOpen.set(false)"
    />
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      gap: 1rem;
      padding: 1.25rem;
      border-radius: 0.75rem;
      background: var(--base-00);
      box-shadow: var(--shadow-xs);
      min-width: 0;
    }
    header {
      display: flex;
      align-items: center;
      gap: 0.75rem;
    }
    .title {
      flex: 1;
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .search {
      width: 16rem;
    }
    .scroll {
      overflow-x: auto;
    }
    .sort {
      display: inline-flex;
      align-items: center;
      gap: 0.25rem;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      cursor: pointer;
    }
    tbody tr:not(.placeholder) {
      cursor: pointer;
    }
    tbody tr.active {
      background: var(--base-20);
    }
    td {
      white-space: nowrap;
    }
    td.name {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      max-width: 24rem;
    }
    td.name .text {
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .dot {
      flex: none;
      width: 0.75rem;
      height: 0.75rem;
      border-radius: 50%;
      background: var(--base-40);
    }
    .revit {
      flex: none;
      font-size: 1rem;
    }
    .sources {
      display: flex;
      align-items: center;
      gap: 0.375rem;
    }
    .sources img {
      border-radius: 0.25rem;
      object-fit: contain;
    }
    .pulse {
      height: 1.25rem;
      border-radius: 0.25rem;
      background: var(--base-20);
      animation: pulse 1.5s ease-in-out infinite;
    }
    @keyframes pulse {
      50% {
        opacity: 0.5;
      }
    }
  `,
})
export class ProjectDataTableComponent {
  readonly data = input.required<BreakdownItem[]>();
  readonly title = input.required<string>();
  readonly name = input.required<string>();
  readonly active = input<string | null>();
  readonly isLoading = input.required<boolean>();
  readonly showIndicator = input(true);
  readonly showBackButton = input(false);
  readonly enableSearch = input(false);
  readonly navigateOnClick = input(false);
  readonly showHelpButton = input(false);
  readonly categoryName = input<string>();
  readonly typeName = input<string>();
  readonly itemClicked = output<BreakdownItem>();

  private readonly router = inject(Router);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly store = inject(ProjectStore, { optional: true });

  protected readonly sortable: { key: BreakdownColumn; label: string }[] = [
    { key: 'name', label: '' },
    { key: 'carbonGFA', label: 'CO₂e/m²' },
    { key: 'carbon', label: 'project.overview.table.climate-impact' },
  ];
  protected readonly placeholders = Array.from({ length: 10 }, (_, i) => i);

  protected readonly sort = signal<TableSort<BreakdownColumn>>(initialSort('carbonGFA'));
  protected readonly term = signal('');
  protected readonly quevantOpen = signal(false);
  protected readonly projectId = computed(() => this.store?.project()?.id ?? '');

  protected readonly rows = computed(() =>
    visibleRows(this.data() ?? [], this.sort(), this.enableSearch() ? this.term() : ''),
  );
  protected readonly showNoMatch = computed(
    () =>
      this.enableSearch() &&
      !this.isLoading() &&
      this.term().trim() !== '' &&
      this.rows().length === 0,
  );

  private readonly searchField = viewChild(SearchComponent);

  /** Empties the field (which reports the empty text) and focuses it. */
  protected clearSearch(): void {
    this.searchField()?.clear();
  }

  protected sortBy(column: BreakdownColumn): void {
    this.sort.update((current) => nextSort(current, column));
  }

  protected ariaSort(column: BreakdownColumn): string | null {
    const s = this.sort();
    if (s.column !== column) return null;
    return s.direction === 'asc' ? 'ascending' : 'descending';
  }

  protected sortIcon(column: BreakdownColumn): string {
    const s = this.sort();
    if (s.column !== column) return 'iconoir-sort sort-idle';
    return s.direction === 'asc' ? 'iconoir-sort-up' : 'iconoir-sort-down';
  }

  protected rowClicked(item: BreakdownItem): void {
    if (this.navigateOnClick()) {
      this.itemClicked.emit(item);
      return;
    }
    this.quevantOpen.set(true);
    this.telemetry.send(new ProjectProductGroupClickedEvent(this.projectId()));
  }

  /** One level up the address: from a type to its category, from a category to the overview. */
  protected back(): void {
    const tree = this.router.parseUrl(this.router.url);
    const segments = tree.root.children['primary']?.segments ?? [];
    void this.router.navigate(['/', ...segments.slice(0, -1).map((s) => s.path)]);
  }

  protected tons(carbon: number): number {
    return Number.isFinite(carbon) ? carbon / 1000 : NaN;
  }

  protected quantities(item: BreakdownItem): string {
    return quantityText(item.quantities);
  }

  protected hasGeneric(item: BreakdownItem): boolean {
    return (item.dataSources ?? []).some((s) => s?.generic);
  }

  protected specificSources(item: BreakdownItem) {
    return (item.dataSources ?? []).filter((s) => s && !s.generic);
  }
}
