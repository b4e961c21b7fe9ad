import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { ClimateDataSourcesComponent } from '../figures/climate-data-sources.component';
import { DrilldownStateService } from '../figures/drilldown-state.service';
import {
  PieChartConfig,
  ProjectEmissionKpisComponent,
  QuantityBreakdown,
} from '../overview/project-emission-kpis.component';
import { ProjectStore } from '../project/project.store';
import { BreakdownItem, InstanceItem } from '../project.models';
import { ProjectTelemetryService, ProjectTypeClickedEvent } from '../project-telemetry';
import { DrilldownColumnsComponent } from './drilldown-columns.component';
import { decodeParam, nameSegment, typeQuantities, typeSummary } from './drilldown-figures';
import { ProjectDataInstancesTableComponent } from './project-data-instances-table.component';

/** One Revit type of a project: its elements and what they were matched to. */
@Component({
  selector: 'project-revit-type',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    DrilldownColumnsComponent,
    ProjectEmissionKpisComponent,
    ClimateDataSourcesComponent,
    ProjectDataInstancesTableComponent,
  ],
  template: `
    <drilldown-columns [failed]="failed()" (retry)="retry()">
      <project-emission-kpis
        side
        [project]="summary()"
        [projectData]="types()"
        [title]="props()?.activeType?.name ?? ''"
        [isLoading]="isLoading()"
        [showBudget]="false"
        [quantityBreakdown]="quantityBreakdown()"
        [pieChartConfig]="chartConfig"
        (pieChartDataClick)="chooseSibling($event)"
      />
      <climate-data-sources
        side
        [sourcesList]="props()?.activeType?.dataSources ?? []"
        [isLoading]="isLoading()"
      />
      <project-data-instances-table
        [data]="instances()"
        [typeName]="typeName()"
        [categoryName]="categoryName()"
        [isLoading]="isLoading()"
        [showHelpButton]="true"
      />
    </drilldown-columns>
  `,
  styles: `
    :host {
      display: block;
    }
  `,
})
export class ProjectRevitTypeComponent {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly state = inject(DrilldownStateService);
  private readonly store = inject(ProjectStore);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly translate = inject(TranslateService);

  /** The donut redraws for every type of the category: no animation each time. */
  protected readonly chartConfig: PieChartConfig = {
    navigation: { enabled: true },
    disableAnimation: true,
  };

  private readonly params = toSignal(this.route.paramMap, {
    initialValue: this.route.snapshot.paramMap,
  });
  protected readonly categoryName = computed(() => decodeParam(this.params().get('categoryId')));
  protected readonly typeName = computed(() => decodeParam(this.params().get('typeId')));

  /** The state's type, only when it is the one in the address. */
  protected readonly props = computed(() => {
    const props = this.state.projectTypeProps();
    return props && props.activeType.id === this.typeName() ? props : null;
  });

  protected readonly isLoading = this.state.isLoadingTypeInstances;

  /** A request of this page failed: its error state with a retry, not placeholders for ever. */
  protected readonly failed = computed(
    () =>
      this.state.categoriesError() ||
      this.state.categoryTypesError() ||
      this.state.typeInstancesError(),
  );

  protected retry(): void {
    this.state.retry();
  }

  /** Every type of the category, the active one in the category's colour, the others lighter. */
  protected readonly types = computed<BreakdownItem[]>(() => this.props()?.types ?? []);
  protected readonly instances = computed<InstanceItem[]>(() => this.props()?.instances ?? []);

  protected readonly summary = computed(() =>
    typeSummary(this.store.project(), this.props()?.activeType),
  );

  protected readonly quantityBreakdown = computed<QuantityBreakdown | null>(() => {
    const props = this.props();
    if (!props) return null;
    return {
      title: this.translate.instant('project.overview.revit-type.quantity-breakdown.title'),
      items: typeQuantities(
        props.instances,
        this.translate.instant('project.overview.revit-type.quantity-breakdown.unit'),
      ),
    };
  });

  /** A slice of another type of the category: that type's page, beside this one. */
  protected chooseSibling(type: BreakdownItem): void {
    if (type.id === this.typeName()) return;
    const projectId =
      this.store.project()?.id ?? this.route.snapshot.paramMap.get('projectId') ?? '';
    this.telemetry.send(new ProjectTypeClickedEvent(projectId, this.categoryName(), type.name));
    void this.router.navigate(['..', nameSegment(type.id)], { relativeTo: this.route });
  }
}
