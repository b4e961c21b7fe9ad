import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  computed,
  effect,
  inject,
  signal,
  untracked,
} from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { ClimateDataSourcesComponent } from '../figures/climate-data-sources.component';
import { dateTime, finite } from '../figures/figures';
import { DrilldownStateService } from '../figures/drilldown-state.service';
import { ProjectDataTableComponent } from '../figures/project-data-table.component';
import { ProjectCategoryClickedEvent, ProjectTelemetryService } from '../project-telemetry';
import {
  BreakdownItem,
  ImportsPage,
  OPEN_SYNC_MODAL,
  SHOW_UPDATE_BANNER,
  SyncModalSource,
} from '../project.models';
import { ProjectStore } from '../project/project.store';
import { SyncHistoryStore } from '../project/sync-history.store';
import { ProjectBannerComponent } from '../shared/project-banner.component';
import { ModelMappedObjectsComponent } from './model-mapped-objects.component';
import { PieChartConfig, ProjectEmissionKpisComponent } from './project-emission-kpis.component';
import { ProjectSyncBannerComponent } from './project-sync-banner.component';
import { SyncHistoryWidgetComponent } from './sync-history-widget.component';

/** The overview of a project: emissions, budget, size, matched elements, sources, syncs and the breakdown. */
@Component({
  selector: 'project-overview',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    ProjectBannerComponent,
    ProjectSyncBannerComponent,
    ProjectEmissionKpisComponent,
    ClimateDataSourcesComponent,
    SyncHistoryWidgetComponent,
    ModelMappedObjectsComponent,
    ProjectDataTableComponent,
  ],
  template: `
    <div class="overview">
      @if (errorRecord(); as failed) {
        <project-banner
          class="banner"
          data-testid="sync-error-banner"
          bannerType="error"
          [icon]="{ iconClass: 'iconoir-warning-circle', color: 'red' }"
          [title]="'project.overview.sync-error-banner.title' | translate: { date: errorDate() }"
          [description]="errorDescription()"
          [showClose]="false"
          [secondaryAction]="{ label: 'project.overview.sync-error-banner.action' | translate }"
          (secondaryActionClick)="openSyncModal('sync')"
        />
      } @else if (updateSyncs(); as syncs) {
        <project-sync-banner
          class="banner"
          [currentSync]="syncs.current"
          [previousSync]="syncs.previous"
          (close)="hideUpdateBanner()"
        />
      }
      <div class="columns">
        <div class="left">
          <project-emission-kpis
            [project]="project()"
            [projectData]="categories()"
            [title]="kpisTitle() | translate"
            [isLoading]="isLoading()"
            [pieChartConfig]="pieChartConfig()"
            (pieChartDataClick)="openCategory($event)"
            (activeCategory)="activeCategory.set($event)"
          />
          <climate-data-sources
            [sourcesList]="project()?.dataSources ?? []"
            [isLoading]="projectStore.isLoadingProject()"
          />
          @if (latestImports(); as page) {
            <sync-history-widget [data]="page.data" [isLoading]="false" />
          }
        </div>
        <div class="main">
          <model-mapped-objects
            [matchedObjects]="mapped()"
            [unmatchedObjects]="unmapped()"
            [isLoading]="projectStore.isLoadingProject()"
          />
          @if (breakdownFailed()) {
            <section class="orvel-card failed" data-testid="breakdown-error" role="alert">
              <i class="iconoir-warning-circle" aria-hidden="true"></i>
              <p class="orvel-body-m">{{ 'project.overview.something-wrong' | translate }}</p>
              <button type="button" class="orvel-button secondary small" (click)="retryBreakdown()">
                <i class="iconoir-refresh-double" aria-hidden="true"></i>
                {{ 'retry' | translate }}
              </button>
            </section>
          } @else {
            <project-data-table
              [data]="categories()"
              [title]="tableTitle() | translate"
              [name]="tableName() | translate"
              [active]="activeCategory()"
              [isLoading]="isLoading()"
              [navigateOnClick]="hasRevitData()"
              (itemClicked)="openCategory($event)"
            />
          }
        </div>
      </div>
    </div>
  `,
  styles: `
    .overview {
      display: flex;
      flex-direction: column;
      gap: 1.5rem;
    }
    .columns {
      display: grid;
      grid-template-columns: minmax(18rem, 1fr) minmax(0, 2fr);
      gap: 1.5rem;
      align-items: start;
    }
    .failed {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.75rem;
      padding: 3rem 1.5rem;
      text-align: center;
    }
    .failed > i {
      font-size: 2rem;
      color: var(--error-100);
    }
    .left,
    .main {
      display: flex;
      flex-direction: column;
      gap: 1.5rem;
      min-width: 0;
    }
  `,
})
export class ProjectOverviewComponent {
  protected readonly projectStore = inject(ProjectStore);
  private readonly history = inject(SyncHistoryStore);
  private readonly drilldown = inject(DrilldownStateService);
  private readonly localStore = inject(LocalStoreService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly translate = inject(TranslateService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly document = inject(DOCUMENT);

  protected readonly project = this.projectStore.project;
  protected readonly categories = computed(() => this.drilldown.projectCategories() ?? []);
  protected readonly hasRevitData = computed(() => !!this.project()?.hasRevitData);
  protected readonly isLoading = computed(
    () => this.projectStore.isLoadingProject() || this.drilldown.isLoadingProjectCategories(),
  );
  /** A failed breakdown shows an error with a retry instead of placeholders forever. */
  protected readonly breakdownFailed = computed(() => this.drilldown.categoriesError());
  protected readonly activeCategory = signal<string | null>(null);
  protected readonly pieChartConfig = computed<PieChartConfig>(() => ({
    navigation: { enabled: this.hasRevitData() },
  }));
  protected readonly kpisTitle = computed(() =>
    finite(this.project()?.budget) !== 0
      ? 'project.overview.sustainability-budget'
      : 'project.overview.project-emission',
  );
  /** Product groups only once a project without Revit data has loaded. */
  private readonly productGroups = computed(
    () => !this.projectStore.isLoadingProject() && !!this.project() && !this.hasRevitData(),
  );
  protected readonly tableTitle = computed(() =>
    this.productGroups()
      ? 'project.overview.table.product-group.title'
      : 'project.overview.table.revit-categories.title',
  );
  protected readonly tableName = computed(() =>
    this.productGroups()
      ? 'project.overview.table.product-group.name'
      : 'project.overview.table.revit-categories.name',
  );
  protected readonly mapped = computed(() => finite(this.project()?.mappedObjects));
  protected readonly unmapped = computed(() => finite(this.project()?.unmappedObjects));

  /**
   * The newest syncs, whatever page the history shows: the store's page when
   * it is page 1, else page 1 fetched here, so the banners and the widget
   * never describe an old page.
   */
  private readonly ownFirstPage = signal<ImportsPage | null>(null);
  protected readonly latestImports = computed<ImportsPage | null>(() => {
    const page = this.history.imports();
    if (!page || this.history.isLoadingImports()) return null;
    return (page.meta?.page ?? 1) === 1 ? page : this.ownFirstPage();
  });
  private readonly records = computed(() => this.latestImports()?.data ?? []);

  protected readonly errorRecord = computed(() => {
    const first = this.records()[0];
    return first?.status === 'ERROR' ? first : null;
  });
  protected readonly errorDate = computed(() => dateTime(this.errorRecord()?.updatedAt));
  protected readonly errorDescription = computed(
    () =>
      `<p>${this.translate.instant('project.overview.sync-error-banner.description-1')}</p>` +
      `<p>${this.translate.instant('project.overview.sync-error-banner.description-2')}</p>`,
  );

  private readonly hiddenBanners = signal(this.localStore.getHiddenProjectSyncBanners());
  protected readonly updateSyncs = computed(() => {
    const id = this.project()?.id;
    if (!id || this.hiddenBanners().includes(id)) return null;
    const done = this.records().filter((r) => r.status === 'DONE');
    return done.length >= 2 ? { current: done[0], previous: done[1] } : null;
  });

  constructor() {
    const reread = () => this.hiddenBanners.set(this.localStore.getHiddenProjectSyncBanners());
    this.document.addEventListener(SHOW_UPDATE_BANNER, reread);
    inject(DestroyRef).onDestroy(() =>
      this.document.removeEventListener(SHOW_UPDATE_BANNER, reread),
    );

    let firstPage: Subscription | null = null;
    effect(() => {
      const page = this.history.imports();
      const loading = this.history.isLoadingImports();
      const projectId = this.project()?.id;
      untracked(() => {
        firstPage?.unsubscribe();
        firstPage = null;
        if (!page || loading || (page.meta?.page ?? 1) === 1 || !projectId) return;
        this.ownFirstPage.set(null);
        firstPage = this.projectStore.getProjectImports(1).subscribe({
          next: (fresh) => this.ownFirstPage.set(fresh),
          // Without the newest page there is nothing safe to compare: no banners.
          error: () => this.ownFirstPage.set(null),
        });
      });
    });
    inject(DestroyRef).onDestroy(() => firstPage?.unsubscribe());
  }

  protected hideUpdateBanner(): void {
    const id = this.project()?.id;
    if (!id) return;
    this.localStore.hideProjectSyncBanner(id);
    this.hiddenBanners.set(this.localStore.getHiddenProjectSyncBanners());
  }

  protected retryBreakdown(): void {
    this.drilldown.retry();
  }

  protected openSyncModal(source: SyncModalSource): void {
    this.document.dispatchEvent(new CustomEvent(OPEN_SYNC_MODAL, { detail: { source } }));
  }

  protected openCategory(item: BreakdownItem): void {
    const project = this.project();
    if (!project?.hasRevitData) return;
    this.telemetry.send(new ProjectCategoryClickedEvent(project.id, item.name));
    // One path segment, whatever the name holds ("/", "?", "%"); the drill-down decodes it.
    void this.router.navigate([encodeURIComponent(item.id)], { relativeTo: this.route });
  }
}
