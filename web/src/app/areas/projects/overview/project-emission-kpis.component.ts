import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { DynamicDecimalPipe } from '../figures/figures';
import { HelpTooltipPipe } from '../figures/help-tooltip';
import { ProjectProgressBarComponent } from '../figures/project-progress-bar.component';
import { QuevantDialogComponent } from '../figures/quevant-dialog.component';
import { ProjectProductGroupClickedEvent, ProjectTelemetryService } from '../project-telemetry';
import { BreakdownItem, Project } from '../project.models';
import { ProjectSyncService } from '../project/project-sync.service';
import { SyncHistoryStore } from '../project/sync-history.store';
import { SkeletonComponent } from '../shared/skeleton.component';
import { EditBudgetComponent } from './edit-budget.component';
import { EditSizeComponent } from './edit-size.component';
import { budgetBars, emissionFigures } from './overview-figures';
import { ProjectPieChartComponent } from './project-pie-chart.component';

export interface PieChartConfig {
  navigation: { enabled: boolean };
  disableAnimation?: boolean;
}

export interface QuantityBreakdown {
  title: string;
  items: { icon: string; unit: string; amount: number }[];
}

/** The emissions card: the donut, CO2e per m², totals against the budget, size or a quantity breakdown. */
@Component({
  selector: 'project-emission-kpis',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    TooltipDirective,
    HelpTooltipPipe,
    DynamicDecimalPipe,
    SkeletonComponent,
    ProjectPieChartComponent,
    ProjectProgressBarComponent,
    QuevantDialogComponent,
    EditBudgetComponent,
    EditSizeComponent,
  ],
  template: `
    <section class="orvel-card kpis" [attr.aria-busy]="isLoading()">
      <header class="header">
        @if (isLoading()) {
          <app-skeleton width="10rem" height="1.5rem" />
        } @else {
          <h3 class="orvel-sub-title-m title" [tooltip]="title()" t-delay>{{ title() }}</h3>
          @if (showBudget()) {
            <i
              class="iconoir-help-circle help"
              tabindex="0"
              [tooltip]="'tooltip.sustainability-budget.header' | translate"
              [t-html]="
                'tooltip.sustainability-budget.header'
                  | translate
                  | helpTooltip: ('tooltip.sustainability-budget.content' | translate)
              "
            ></i>
          }
        }
      </header>

      <div class="chart-area">
        @if (isLoading()) {
          <div class="ring" data-testid="kpis-loading-ring"></div>
        } @else {
          <project-pie-chart
            class="chart"
            [data]="projectData()"
            [totalCarbon]="figures().total"
            [chartConfig]="pieChartConfig()"
            (dataClick)="onSlice($event)"
            (activeItem)="activeCategory.emit($event)"
          />
        }
        <div class="centre">
          <span class="orvel-body-s text-light">CO2e / m2 GFA</span>
          @if (isLoading()) {
            <app-skeleton width="5rem" height="2rem" />
          } @else {
            <span class="orvel-heading-m" data-testid="co2-per-m2"
              >{{ figures().co2PerM2 | dynamicDecimal }} kg</span
            >
            @if (showBudget()) {
              <edit-budget
                [budgetm2]="figures().budgetPerM2"
                [projectId]="project()?.id"
                [projectSize]="project()?.gfa"
                [disabled]="importActive()"
              />
            }
          }
        </div>
      </div>

      <div class="totals">
        <span class="label orvel-body-s text-light">
          {{ 'project.overview.sustainability-budget.total' | translate }}
          @if (showBudget()) {
            <i
              class="iconoir-help-circle help"
              tabindex="0"
              [tooltip]="'tooltip.total-emissions.header' | translate"
              [t-html]="
                'tooltip.total-emissions.header'
                  | translate
                  | helpTooltip: ('tooltip.total-emissions.content' | translate)
              "
            ></i>
          }
        </span>
        @if (isLoading()) {
          <app-skeleton width="12rem" height="1.5rem" />
        } @else {
          <p class="orvel-sub-title-l" data-testid="total">
            {{ figures().total / 1000 | dynamicDecimal }} ton
            @if (showBudget() && figures().budget) {
              <span class="text-light">
                of {{ figures().budget / 1000 | dynamicDecimal }} ton
              </span>
            }
          </p>
          @if (bars(); as b) {
            <div class="bars" data-testid="budget-bars">
              <project-progress-bar [value]="b.first.value" [progressColor]="b.first.color" />
              <project-progress-bar
                [value]="b.second.value"
                [progressColor]="b.second.color"
                [animationDelay]="b.second.delay"
              />
            </div>
            <p class="orvel-body-s budget-text" data-testid="budget-text">
              {{ b.text.key | translate: { value: b.text.value } }}
            </p>
          }
        }
      </div>

      <div class="bottom">
        @if (isLoading()) {
          <app-skeleton width="100%" height="3rem" />
        } @else if (quantityBreakdown(); as breakdown) {
          <span class="orvel-body-s text-light">{{ breakdown.title }}</span>
          <ul class="quantities">
            @for (q of breakdown.items; track $index) {
              <li class="orvel-body-m">
                <i [class]="quantityIcon(q.icon)" aria-hidden="true"></i>
                {{ q.amount | dynamicDecimal }} {{ q.unit }}
              </li>
            }
          </ul>
        } @else {
          <span class="label orvel-body-s text-light">
            Total size m² GFA
            <i
              class="iconoir-help-circle help"
              tabindex="0"
              [tooltip]="'tooltip.total-size.header' | translate"
              [t-html]="
                'tooltip.total-size.header'
                  | translate
                  | helpTooltip: ('tooltip.total-size.content' | translate)
              "
            ></i>
          </span>
          <edit-size
            [budgetm2]="figures().budgetPerM2"
            [projectSize]="project()?.gfa"
            [projectId]="project()?.id"
            [disabled]="importActive()"
          />
          @if (showSizeInfo()) {
            <aside class="info-box" data-testid="size-info-box">
              <strong class="orvel-sub-title-s">{{
                'project.overview.size-info-box.title' | translate
              }}</strong>
              <p class="orvel-body-s">
                {{ 'project.overview.size-info-box.description' | translate }}
              </p>
              <button type="button" class="orvel-button tertiary small" (click)="hideSizeInfo()">
                {{ 'project.overview.size-info-box.button' | translate }}
              </button>
            </aside>
          }
        }
      </div>
    </section>
    @if (project()?.id; as projectId) {
      <quevant-dialog
        [open]="quevantOpen()"
        [projectId]="projectId"
        (closed)="quevantOpen.set(false)"
      />
    }
  `,
  styles: `
    .kpis {
      display: flex;
      flex-direction: column;
      gap: 1.25rem;
    }
    .header,
    .label {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .title {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .help {
      color: var(--base-60);
    }
    .chart-area {
      position: relative;
      aspect-ratio: 1;
      width: 100%;
      max-width: 20rem;
      margin: 0 auto;
    }
    .chart {
      position: absolute;
      inset: 0;
    }
    .ring {
      position: absolute;
      inset: 9.5%;
      border: 1.2rem solid var(--beige-40);
      border-radius: 50%;
      animation: pulse 1.5s ease-in-out infinite;
    }
    @keyframes pulse {
      50% {
        opacity: 0.4;
      }
    }
    .centre {
      position: absolute;
      inset: 25%;
      display: flex;
      flex-direction: column;
      align-items: center;
      justify-content: center;
      gap: 0.25rem;
      text-align: center;
      pointer-events: none;
    }
    .centre edit-budget {
      pointer-events: auto;
    }
    .centre .orvel-heading-m {
      overflow-wrap: anywhere;
    }
    .bars {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      margin-top: 0.5rem;
    }
    .bottom {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    .quantities {
      display: flex;
      flex-wrap: wrap;
      gap: 0.5rem 1rem;
      list-style: none;
    }
    .info-box {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      align-items: flex-start;
      padding: 0.75rem;
      border-radius: 0.5rem;
      background: var(--beige-00);
    }
  `,
})
export class ProjectEmissionKpisComponent {
  readonly project = input.required<Project | null>();
  readonly projectData = input.required<BreakdownItem[]>();
  readonly title = input.required<string>();
  readonly isLoading = input.required<boolean>();
  readonly showBudget = input(true);
  readonly quantityBreakdown = input<QuantityBreakdown | null>(null);
  readonly pieChartConfig = input<PieChartConfig>({ navigation: { enabled: true } });
  readonly pieChartDataClick = output<BreakdownItem>();
  readonly activeCategory = output<string | null>();

  private readonly store = inject(LocalStoreService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly sync = inject(ProjectSyncService, { optional: true });
  private readonly history = inject(SyncHistoryStore, { optional: true });

  protected readonly figures = computed(() => emissionFigures(this.project()));
  protected readonly bars = computed(() =>
    this.showBudget() && this.figures().budgetPerM2 !== null ? budgetBars(this.figures()) : null,
  );
  protected readonly importActive = computed(() => !!this.sync?.activeImport());
  protected readonly quevantOpen = signal(false);
  private readonly sizeInfoWanted = signal(this.store.getShowProjectSizeInfoBox());
  /** Asked only once the project has been synced more than once. */
  protected readonly showSizeInfo = computed(() => {
    const page = this.history?.imports();
    const moreThanOne = !!page && ((page.meta?.page ?? 1) > 1 || (page.data?.length ?? 0) > 1);
    return this.sizeInfoWanted() && moreThanOne;
  });

  protected quantityIcon(icon: string): string {
    return QUANTITY_ICON_CLASSES[icon] ?? 'iconoir-square-3d-corner-to-corner';
  }

  protected hideSizeInfo(): void {
    this.sizeInfoWanted.set(false);
    this.store.setShowProjectSizeInfoBox(false);
  }

  protected onSlice(item: BreakdownItem): void {
    if (this.pieChartConfig()?.navigation?.enabled) {
      this.pieChartDataClick.emit(item);
      return;
    }
    this.quevantOpen.set(true);
    const id = this.project()?.id;
    if (id) this.telemetry.send(new ProjectProductGroupClickedEvent(id));
  }
}

/** The quantity icons written out, so the icon scan keeps them in the style sheet. */
const QUANTITY_ICON_CLASSES: Record<string, string> = {
  ruler: 'iconoir-ruler',
  'perspective-view': 'iconoir-perspective-view',
  cube: 'iconoir-cube',
  'report-columns': 'iconoir-report-columns',
  'square-3d-corner-to-corner': 'iconoir-square-3d-corner-to-corner',
  // The count items of the category and type pages.
  'cube-scan': 'iconoir-cube-scan',
  'select-point-3d': 'iconoir-select-point-3d',
};
