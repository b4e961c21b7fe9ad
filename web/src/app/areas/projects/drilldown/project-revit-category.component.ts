import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { map } from 'rxjs';
import { ClimateDataSourcesComponent } from '../figures/climate-data-sources.component';
import { DrilldownStateService } from '../figures/drilldown-state.service';
import { ProjectDataTableComponent } from '../figures/project-data-table.component';
import {
  PieChartConfig,
  ProjectEmissionKpisComponent,
  QuantityBreakdown,
} from '../overview/project-emission-kpis.component';
import { ProjectStore } from '../project/project.store';
import { BreakdownItem } from '../project.models';
import { ProjectTelemetryService, ProjectTypeClickedEvent } from '../project-telemetry';
import { DrilldownColumnsComponent } from './drilldown-columns.component';
import { categoryQuantities, categorySummary, decodeParam, nameSegment } from './drilldown-figures';

/** One Revit category of a project: its types as a donut, their quantities and a table. */
@Component({
  selector: 'project-revit-category',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    DrilldownColumnsComponent,
    TranslatePipe,
    ProjectEmissionKpisComponent,
    ClimateDataSourcesComponent,
    ProjectDataTableComponent,
  ],
  template: `
    <drilldown-columns [failed]="failed()" (retry)="retry()">
      <project-emission-kpis
        side
        [project]="summary()"
        [projectData]="types()"
        [title]="props()?.activeCategory?.name ?? ''"
        [isLoading]="isLoading()"
        [showBudget]="false"
        [quantityBreakdown]="quantityBreakdown()"
        [pieChartConfig]="chartConfig"
        (pieChartDataClick)="chooseType($event)"
        (activeCategory)="hovered.set($event)"
      />
      <climate-data-sources
        side
        [sourcesList]="props()?.activeCategory?.dataSources ?? []"
        [isLoading]="isLoading()"
      />
      <project-data-table
        [data]="types()"
        [title]="'project.overview.table.revit-category.title' | translate"
        [name]="'project.overview.table.revit-category.name' | translate"
        [active]="hovered()"
        [isLoading]="isLoading()"
        [showIndicator]="false"
        [showBackButton]="true"
        [enableSearch]="true"
        [navigateOnClick]="true"
        [showHelpButton]="true"
        [categoryName]="categoryName()"
        (itemClicked)="chooseType($event)"
      />
    </drilldown-columns>
  `,
  styles: `
    :host {
      display: block;
    }
  `,
})
export class ProjectRevitCategoryComponent {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly state = inject(DrilldownStateService);
  private readonly store = inject(ProjectStore);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly translate = inject(TranslateService);

  protected readonly chartConfig: PieChartConfig = { navigation: { enabled: true } };
  /** The type under the pointer in the chart, marked in the table. */
  protected readonly hovered = signal<string | null>(null);

  protected readonly categoryName = toSignal(
    this.route.paramMap.pipe(map((p) => decodeParam(p.get('categoryId')))),
    { initialValue: decodeParam(this.route.snapshot.paramMap.get('categoryId')) },
  );

  /** The state's category, only when it is the one in the address. */
  protected readonly props = computed(() => {
    const props = this.state.projectCategoryProps();
    return props && props.activeCategory.id === this.categoryName() ? props : null;
  });

  protected readonly isLoading = this.state.isLoadingProjectCategoryTypes;

  /** A request of this page failed: its error state with a retry, not placeholders for ever. */
  protected readonly failed = computed(
    () => this.state.categoriesError() || this.state.categoryTypesError(),
  );

  protected retry(): void {
    this.state.retry();
  }

  protected readonly types = computed<BreakdownItem[]>(() => this.props()?.types ?? []);

  protected readonly summary = computed(() =>
    categorySummary(this.store.project(), this.props()?.types),
  );

  protected readonly quantityBreakdown = computed<QuantityBreakdown | null>(() => {
    const props = this.props();
    if (!props) return null;
    return {
      title: this.translate.instant('project.overview.revit-category.quantity-breakdown.title'),
      items: categoryQuantities(
        props.types,
        this.translate.instant('project.overview.revit-category.quantity-breakdown.unit'),
      ),
    };
  });

  /** A type chosen in the chart or the table: its page, one segment below the category. */
  protected chooseType(type: BreakdownItem): void {
    const projectId =
      this.store.project()?.id ?? this.route.snapshot.paramMap.get('projectId') ?? '';
    this.telemetry.send(new ProjectTypeClickedEvent(projectId, this.categoryName(), type.name));
    void this.router.navigate([nameSegment(type.id)], { relativeTo: this.route });
  }
}
