import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  inject,
  input,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { RouterLink } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { WindowResizeService } from '../../../core/window/window-resize.service';
import { dateTime, dynamicDecimal, isNumber, shortDate } from '../figures/figures';
import { ImportRecord } from '../project.models';
import { RevitBadgeComponent } from '../shared/revit-badge.component';
import { SkeletonComponent } from '../shared/skeleton.component';
import { escapeHtml } from '../../../core/toaster/toast-markup';
import { chartInElement } from '../figures/charts';
import { matchedShare } from './overview-figures';

/** The tooltip of one sync; each line only when its figure exists. */
export function syncTooltip(record: ImportRecord): string {
  const lines = [`<div style="font-weight:600">${escapeHtml(dateTime(record.updatedAt))}</div>`];
  if (isNumber(record.carbon)) {
    lines.push(
      `<div>Total CO2: ${escapeHtml(dynamicDecimal(record.carbon / 1000))} ton CO2e</div>`,
    );
  }
  if (isNumber(record.carbonGFA)) {
    lines.push(`<div>Total CO2/m2 (GFA): ${escapeHtml(dynamicDecimal(record.carbonGFA))} kg</div>`);
  }
  if (isNumber(record.mappedObjects) && isNumber(record.unmappedObjects)) {
    const share = matchedShare(record.mappedObjects, record.unmappedObjects);
    lines.push(
      `<div>Model View Matched Objects: ${share === null ? '-' : escapeHtml(dynamicDecimal(share))}%</div>`,
    );
  }
  return lines.join('');
}

/** The last five syncs as bars of their carbon per m². */
export function syncBarsOption(records: ImportRecord[]) {
  return {
    animationDuration: 500,
    grid: { left: 4, right: 4, top: 8, bottom: 24 },
    tooltip: {
      trigger: 'axis',
      confine: true,
      axisPointer: { type: 'shadow', shadowStyle: { color: 'rgba(0, 0, 0, 0.03)' } },
      formatter: (params: { dataIndex: number }[]) => {
        const record = records[params[0]?.dataIndex ?? -1];
        return record ? syncTooltip(record) : '';
      },
    },
    xAxis: {
      type: 'category',
      data: records.map((r) => shortDate(r.updatedAt)),
      axisTick: { show: false },
      axisLine: { show: false },
      axisLabel: { color: '#696969', fontFamily: 'Inter', fontSize: 10, interval: 0 },
    },
    yAxis: { type: 'value', show: false },
    series: [
      {
        type: 'bar',
        barWidth: 8,
        data: records.map((r) => (isNumber(r.carbonGFA) && r.carbonGFA > 0 ? r.carbonGFA : 0)),
        itemStyle: { color: '#A2A2A2', borderRadius: 2 },
        emphasis: { itemStyle: { color: '#32775C' } },
      },
    ],
  };
}

/** The overview's glance at the recent syncs, linking to the whole history. */
@Component({
  selector: 'sync-history-widget',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, RouterLink, RevitBadgeComponent, SkeletonComponent],
  template: `
    <section class="orvel-card widget">
      <header class="header">
        <h3 class="orvel-sub-title-m">{{ 'project.overview.sync-widget.heading' | translate }}</h3>
        <a class="orvel-button tertiary small" routerLink="../import">
          {{ 'project.overview.sync-widget.cta' | translate }}
        </a>
      </header>
      @if (isLoading()) {
        <app-skeleton shape="rect" height="7rem" />
      } @else {
        <div #chart class="chart" data-testid="sync-widget-chart"></div>
        @if (first(); as record) {
          <revit-badge [name]="record.originalFilename ?? ''" [view]="record.viewName" />
        }
      }
    </section>
  `,
  styles: `
    .widget {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
    }
    .header {
      display: flex;
      align-items: center;
      justify-content: space-between;
    }
    .chart {
      width: 100%;
      height: 7rem;
    }
  `,
})
export class SyncHistoryWidgetComponent {
  readonly data = input<ImportRecord[] | null | undefined>([]);
  readonly isLoading = input(false);

  protected readonly records = computed(() => (this.data() ?? []).slice(0, 5));
  protected readonly first = computed(() => this.records()[0] ?? null);

  private readonly chartHost = viewChild<ElementRef<HTMLElement>>('chart');
  private readonly chart = chartInElement(this.chartHost, () => syncBarsOption(this.records()));

  constructor() {
    inject(WindowResizeService)
      .resize$.pipe(takeUntilDestroyed())
      .subscribe((size) => {
        if (size) this.chart()?.resize();
      });
  }
}
