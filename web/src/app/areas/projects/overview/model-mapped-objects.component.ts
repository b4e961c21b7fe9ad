import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  input,
  viewChild,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { DynamicDecimalPipe, finite } from '../figures/figures';
import { SkeletonComponent } from '../shared/skeleton.component';
import { chartInElement } from '../figures/charts';
import { HelpTooltipPipe } from '../figures/help-tooltip';
import { matchedShare, shareText } from './overview-figures';

/** The small donut: the matched share against the rest. */
export function mappedOption(share: number) {
  return {
    animationDuration: 200,
    series: [
      {
        type: 'pie',
        radius: ['80%', '100%'],
        silent: true,
        label: { show: false },
        labelLine: { show: false },
        emphasis: { disabled: true },
        data: [
          { value: share, itemStyle: { color: '#696969', borderRadius: 9999 } },
          { value: 100 - share, itemStyle: { color: '#F3F0EB' } },
        ],
      },
    ],
  };
}

/** How much of the model was matched to climate data. */
@Component({
  selector: 'model-mapped-objects',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    TooltipDirective,
    DynamicDecimalPipe,
    SkeletonComponent,
    HelpTooltipPipe,
  ],
  template: `
    <section class="orvel-card mapped">
      <header class="header">
        <h3 class="orvel-sub-title-m">{{ 'project.overview.model-mapped.title' | translate }}</h3>
        <i
          class="iconoir-help-circle help"
          tabindex="0"
          [tooltip]="'tooltip.matched-objects.header' | translate"
          [t-html]="
            'tooltip.matched-objects.header'
              | translate
              | helpTooltip: ('tooltip.matched-objects.content' | translate)
          "
        ></i>
      </header>
      <div class="columns">
        <div class="column">
          @if (isLoading()) {
            <app-skeleton shape="circle" width="3rem" height="3rem" />
          } @else {
            <div #chart class="chart"></div>
          }
          <span class="orvel-body-s text-light">{{
            'project.overview.model-mapped.progress' | translate
          }}</span>
          <span class="orvel-sub-title-m share" data-testid="matched-share">{{
            shareLabel()
          }}</span>
        </div>
        <div class="column">
          <span class="orvel-body-s text-light">{{
            'project.overview.model-mapped.matched' | translate
          }}</span>
          <span class="orvel-sub-title-m" data-testid="matched-count">{{
            matched() | dynamicDecimal
          }}</span>
        </div>
        <div class="column">
          <span class="orvel-body-s text-light">{{
            'project.overview.model-mapped.unmatched' | translate
          }}</span>
          <span class="orvel-sub-title-m" data-testid="unmatched-count">{{
            unmatched() | dynamicDecimal
          }}</span>
        </div>
      </div>
    </section>
  `,
  styles: `
    .header {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      margin-bottom: 1rem;
    }
    .help {
      color: var(--base-60);
    }
    .columns {
      display: grid;
      grid-template-columns: repeat(3, 1fr);
      gap: 1rem;
      align-items: end;
    }
    .column {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
    }
    .chart {
      width: 3rem;
      height: 3rem;
    }
  `,
})
export class ModelMappedObjectsComponent {
  readonly matchedObjects = input<number | null | undefined>(0);
  readonly unmatchedObjects = input<number | null | undefined>(0);
  readonly isLoading = input(false);

  protected readonly matched = computed(() => finite(this.matchedObjects()));
  protected readonly unmatched = computed(() => finite(this.unmatchedObjects()));
  protected readonly share = computed(() => matchedShare(this.matched(), this.unmatched()));
  protected readonly shareLabel = computed(() => {
    const text = shareText(this.share());
    return text === '-' ? text : `${text}%`;
  });

  // The chart goes with its element while loading and is drawn again after.
  private readonly chartHost = viewChild<ElementRef<HTMLElement>>('chart');

  constructor() {
    chartInElement(this.chartHost, () => mappedOption(this.share() ?? 0));
  }
}
