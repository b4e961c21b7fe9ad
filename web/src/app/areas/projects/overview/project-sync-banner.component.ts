import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ImportRecord } from '../project.models';
import { bannerFigures } from './overview-figures';

/** After a sync: how the newest results compare with the sync before. */
@Component({
  selector: 'project-sync-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <section class="banner orvel-card" data-testid="sync-banner">
      <img class="picture" src="assets/illustrations/congratulations.svg" alt="" />
      <div class="body">
        <h3 class="orvel-sub-title-l">{{ 'project.overview.sync-banner.title' | translate }}</h3>
        <p class="orvel-body-m text-light">
          {{ 'project.overview.sync-banner.description' | translate }}
        </p>
        <div class="figures">
          @for (figure of figures(); track figure.labelKey) {
            <div class="figure" data-testid="banner-figure">
              <span class="orvel-body-s text-light">{{ figure.labelKey | translate }}</span>
              <span class="orvel-sub-title-s value">{{ figure.text }}</span>
              <span class="orvel-badge {{ figure.colour }}" data-testid="banner-badge">
                @if (figure.arrow) {
                  <i
                    [class]="arrowClass[figure.arrow]"
                    [class.turned]="figure.colour === 'red'"
                    aria-hidden="true"
                  ></i>
                }
                {{ figure.badge }}
              </span>
            </div>
          }
        </div>
      </div>
      <button
        type="button"
        class="close orvel-button tertiary small"
        [attr.aria-label]="'close' | translate"
        (click)="close.emit()"
      >
        <i class="iconoir-xmark"></i>
      </button>
    </section>
  `,
  styles: `
    .banner {
      position: relative;
      display: flex;
      gap: 1.5rem;
      align-items: center;
    }
    .picture {
      width: 7rem;
      height: 7rem;
      flex: none;
    }
    .body {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      min-width: 0;
    }
    .figures {
      display: flex;
      flex-wrap: wrap;
      gap: 1.5rem;
    }
    .figure {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      align-items: flex-start;
    }
    .value {
      overflow-wrap: anywhere;
    }
    .orvel-badge.grey {
      background: var(--base-20);
      color: var(--base-80);
    }
    .turned {
      transform: rotate(180deg);
    }
    .close {
      position: absolute;
      top: 1rem;
      right: 1rem;
    }
  `,
})
export class ProjectSyncBannerComponent {
  readonly currentSync = input.required<ImportRecord>();
  readonly previousSync = input.required<ImportRecord>();
  readonly close = output<void>();

  /** Written out so the icon scan keeps both in the style sheet. */
  protected readonly arrowClass = { down: 'iconoir-arrow-down', up: 'iconoir-arrow-up' } as const;
  protected readonly figures = computed(() =>
    bannerFigures(this.currentSync(), this.previousSync()),
  );
}
