import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { fadeIn } from '../../../ui/animations';
import { dateTime, dynamicDecimal } from '../figures/figures';
import { ImportRecord } from '../project.models';
import { RevitBadgeComponent } from '../shared/revit-badge.component';
import { SkeletonComponent } from '../shared/skeleton.component';
import { BudgetShare, budgetShare, figure, matchedShare, wholePercent } from './sync-history';

/** One sync as the table shows it: every figure already written, or null when missing. */
interface SyncRow {
  key: string;
  date: string;
  failed: boolean;
  carbonGFA: string | null;
  budget: (BudgetShare & { text: string }) | null;
  tons: string | null;
  matched: { percent: string; matched: string; total: string } | null;
  fileName: string | null;
  viewName: string | null;
}

function toRow(record: ImportRecord, index: number, budgetm2: number | null): SyncRow {
  const carbonGFA = figure(record.carbonGFA);
  const carbon = figure(record.carbon);
  const share = budgetShare(carbonGFA, budgetm2);
  const matched = matchedShare(record.mappedObjects, record.unmappedObjects);
  return {
    // Ids from the service are not trusted to be unique or present.
    key: `${index}:${record.id}`,
    date: dateTime(record.createdAt),
    failed: record.status === 'ERROR',
    carbonGFA: carbonGFA === null ? null : dynamicDecimal(carbonGFA),
    budget: share && { ...share, text: dynamicDecimal(share.percent) },
    tons: carbon === null ? null : dynamicDecimal(carbon / 1000),
    matched: matched && {
      percent: wholePercent(matched.share),
      matched: dynamicDecimal(matched.matched),
      total: dynamicDecimal(matched.total),
    },
    fileName:
      typeof record.originalFilename === 'string' && record.originalFilename
        ? record.originalFilename
        : null,
    viewName: typeof record.viewName === 'string' && record.viewName ? record.viewName : null,
  };
}

/** The syncs of the page shown, one row each, with their figures against the budget. */
@Component({
  selector: 'sync-history-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, RevitBadgeComponent, SkeletonComponent],
  animations: [fadeIn],
  template: `
    <table class="orvel-table">
      <thead>
        <tr>
          <th>{{ 'project.sync-history.table.header.sync-date' | translate }}</th>
          <th>CO₂e/m²</th>
          <th>{{ 'project.sync-history.table.header.total-co2' | translate }}</th>
          <th>{{ 'project.sync-history.table.header.matched-objects' | translate }}</th>
          <th>{{ 'project.sync-history.table.header.model-synced' | translate }}</th>
        </tr>
      </thead>
      <tbody>
        @if (isLoading()) {
          @for (row of placeholders; track row) {
            <tr data-test="placeholder-row">
              @for (cell of cells; track cell) {
                <td><app-skeleton /></td>
              }
            </tr>
          }
        } @else {
          @for (row of rows(); track row.key) {
            <tr @fadeIn data-test="sync-row">
              <td data-test="date">
                <span class="date">{{ row.date }}</span>
                @if (row.failed) {
                  <span class="orvel-badge error" data-test="failed">
                    {{ 'project.sync-history.table.error.import-failed' | translate }}
                  </span>
                }
              </td>
              <td data-test="carbon-gfa">
                @if (row.carbonGFA !== null) {
                  <div class="figure">
                    <strong>{{ row.carbonGFA }}</strong>&ngsp;<span class="unit">CO₂e per m²</span>
                  </div>
                  @if (row.budget; as budget) {
                    <div class="budget" [class.over]="budget.over" data-test="budget">
                      <span class="dot" aria-hidden="true"></span>
                      @if (budget.over) {
                        {{
                          'project.sync-history.table.body.over-budget'
                            | translate: { percent: budget.text }
                        }}
                      } @else {
                        {{
                          'project.sync-history.table.body.within-budget'
                            | translate: { percent: budget.text }
                        }}
                      }
                    </div>
                  }
                }
              </td>
              <td data-test="total">
                @if (row.tons !== null) {
                  {{ row.tons }} tons
                }
              </td>
              <td data-test="matched">
                @if (row.matched; as m) {
                  <strong>{{ m.percent }}</strong>
                  {{
                    'project.sync-history.table.body.mapped-objects'
                      | translate: { matched: m.matched, total: m.total }
                  }}
                }
              </td>
              <td data-test="model">
                @if (row.fileName; as name) {
                  <revit-badge [name]="name" [view]="row.viewName" />
                }
              </td>
            </tr>
          }
        }
      </tbody>
    </table>
  `,
  styles: `
    :host {
      display: block;
      overflow-x: auto;
    }
    td {
      vertical-align: top;
    }
    .date {
      margin-right: 0.5rem;
    }
    .unit {
      color: var(--text-light);
    }
    .budget {
      display: flex;
      align-items: center;
      gap: 0.375rem;
      color: var(--text-light);
      font-size: 0.75rem;
    }
    .dot {
      width: 0.5rem;
      height: 0.5rem;
      border-radius: 50%;
      background: var(--success-100);
    }
    .over .dot {
      background: var(--error-100);
    }
  `,
})
export class SyncHistoryTableComponent {
  readonly syncHistory = input<ImportRecord[] | null>([]);
  readonly budgetm2 = input<number | null>(null);
  readonly isLoading = input(false);

  protected readonly placeholders = Array.from({ length: 10 }, (_, i) => i);
  protected readonly cells = Array.from({ length: 5 }, (_, i) => i);

  protected readonly rows = computed(() => {
    const budgetm2 = this.budgetm2();
    const records = this.syncHistory();
    return (Array.isArray(records) ? records : [])
      .filter((r): r is ImportRecord => !!r && typeof r === 'object')
      .map((r, i) => toRow(r, i, budgetm2));
  });
}
