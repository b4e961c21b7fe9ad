import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ImportRecord, OPEN_SYNC_MODAL, SyncModalSource } from '../project.models';
import { ProjectStore } from '../project/project.store';
import { SyncHistoryStore } from '../project/sync-history.store';
import { SkeletonComponent } from '../shared/skeleton.component';
import { ProjectSyncHistoryBarChartComponent } from './project-sync-history-bar-chart.component';
import { SyncHistoryTableComponent } from './sync-history-table.component';
import { budgetPerM2 } from './sync-history';

/**
 * The project's syncs, five at a time, as a bar chart against the budget and
 * a table. The page number lives in the page's `SyncHistoryStore`, which the
 * overview reads too; this page only asks it for other pages.
 */
@Component({
  selector: 'app-project-sync-history',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    SkeletonComponent,
    SyncHistoryTableComponent,
    ProjectSyncHistoryBarChartComponent,
  ],
  template: `
    @if (showCard()) {
      <section class="orvel-card" data-test="sync-history">
        <header>
          <div>
            <h2 class="orvel-heading-s">{{ 'project.sync-history.title' | translate }}</h2>
            <p class="orvel-body-m">{{ 'project.sync-history.description' | translate }}</p>
          </div>
          <div class="paging">
            <button
              type="button"
              class="orvel-button secondary small"
              data-test="newer"
              [disabled]="newerDisabled()"
              (click)="newer()"
            >
              <i class="iconoir-arrow-left" aria-hidden="true"></i>
              {{ 'project.sync-history.newer-syncs' | translate }}
            </button>
            <button
              type="button"
              class="orvel-button secondary small"
              data-test="older"
              [disabled]="olderDisabled()"
              (click)="older()"
            >
              {{ 'project.sync-history.older-syncs' | translate }}
              <i class="iconoir-arrow-right" aria-hidden="true"></i>
            </button>
          </div>
        </header>
        @if (failedPage() !== null) {
          <div class="failed" role="alert" data-test="load-failed">
            <p class="orvel-body-m">{{ 'general-error' | translate }}</p>
            <button
              type="button"
              class="orvel-button secondary small"
              data-test="retry"
              (click)="retry()"
            >
              <i class="iconoir-refresh-double" aria-hidden="true"></i>
              {{ 'retry' | translate }}
            </button>
          </div>
        } @else {
          @if (loading()) {
            <div class="placeholder-bars" data-test="placeholder-bars" aria-hidden="true">
              @for (height of placeholderBars; track $index) {
                <app-skeleton shape="rect" width="1rem" [height]="height" />
              }
            </div>
          } @else {
            <project-sync-history-bar-chart [budgetm2]="budgetm2()" [data]="records()" />
          }
          <sync-history-table
            [syncHistory]="records()"
            [budgetm2]="budgetm2()"
            [isLoading]="loading()"
          />
        }
      </section>
    } @else {
      <section class="empty" data-test="sync-history-empty">
        <img src="assets/illustrations/no-sync.png" alt="" draggable="false" />
        <h2 class="orvel-heading-m">{{ 'project.sync-history.empty.heading' | translate }}</h2>
        <p class="orvel-body-m">{{ 'project.sync-history.empty.description-1' | translate }}</p>
        <p class="orvel-body-m">{{ 'project.sync-history.empty.description-2' | translate }}</p>
        <button
          type="button"
          class="orvel-button"
          data-test="connect"
          (click)="openSyncModal('connect')"
        >
          <i class="iconoir-plus" aria-hidden="true"></i>
          {{ 'project.sync-history.empty.CTA' | translate }}
        </button>
      </section>
    }
  `,
  styles: `
    :host {
      display: block;
    }
    header {
      display: flex;
      justify-content: space-between;
      align-items: flex-start;
      gap: 1rem;
      margin-bottom: 1rem;
    }
    header p {
      color: var(--text-light);
    }
    .paging {
      display: flex;
      gap: 0.5rem;
      flex: none;
    }
    .paging button,
    .failed button,
    .empty button {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
    }
    .placeholder-bars {
      display: flex;
      align-items: flex-end;
      justify-content: space-around;
      height: 20rem;
      padding: 4.25rem 2.625rem 1.5rem;
    }
    .failed,
    .empty {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.75rem;
      padding: 3rem 1rem;
      text-align: center;
    }
    .failed p,
    .empty p {
      color: var(--text-light);
    }
    .empty img {
      width: 15rem;
      max-width: 100%;
    }
  `,
})
export class ProjectSyncHistoryComponent {
  private readonly projectStore = inject(ProjectStore);
  private readonly history = inject(SyncHistoryStore);

  /** The page whose request failed: a retry instead of placeholders forever. */
  protected readonly failedPage = this.history.failedPage;

  protected readonly placeholderBars = ['40%', '70%', '55%', '85%', '30%'];

  protected readonly loading = computed(
    () => this.history.isLoadingImports() || !this.projectStore.project(),
  );
  protected readonly records = computed<ImportRecord[]>(() => {
    const data = this.history.imports()?.data;
    return Array.isArray(data) ? data.filter((r) => !!r && typeof r === 'object') : [];
  });
  protected readonly budgetm2 = computed(() => budgetPerM2(this.projectStore.project()));

  private readonly page = computed(() => wholeAtLeastOne(this.history.imports()?.meta?.page));
  private readonly totalPages = computed(() =>
    wholeAtLeastOne(this.history.imports()?.meta?.totalPages),
  );

  protected readonly showCard = computed(
    () => this.loading() || this.failedPage() !== null || this.records().length > 0,
  );
  protected readonly newerDisabled = computed(
    () => this.loading() || this.failedPage() !== null || this.page() <= 1,
  );
  protected readonly olderDisabled = computed(
    () => this.loading() || this.failedPage() !== null || this.page() >= this.totalPages(),
  );

  protected newer(): void {
    void this.load(Math.max(this.page() - 1, 1));
  }

  protected older(): void {
    void this.load(Math.min(this.page() + 1, this.totalPages()));
  }

  protected retry(): void {
    void this.load(this.failedPage() ?? this.page());
  }

  protected openSyncModal(source: SyncModalSource): void {
    document.dispatchEvent(new CustomEvent(OPEN_SYNC_MODAL, { detail: { source } }));
  }

  private load(page: number): Promise<void> {
    return this.history.getImports(page);
  }
}

/** A page number as the service gave it, read as a whole number of at least 1. */
function wholeAtLeastOne(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(1, Math.floor(value)) : 1;
}
