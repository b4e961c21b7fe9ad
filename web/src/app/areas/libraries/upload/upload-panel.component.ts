import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob } from './upload-job';
import { STAGE_COUNT, panelView } from './upload-panel';
import { UploadPreviewComponent } from './upload-panel-preview.component';
import {
  StageProgressIndicatorComponent,
  StageProgressState,
} from './upload-panel-progress.component';
import { UploadReportComponent } from './upload-panel-report.component';

/**
 * The panel of one upload job: the preview before it starts, its progress
 * while it runs, its report when it has ended. The header folds the panel
 * away; closing it forgets the job.
 */
@Component({
  selector: 'library-upload-progress-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    UploadPreviewComponent,
    StageProgressIndicatorComponent,
    UploadReportComponent,
  ],
  host: {
    class: 'orvel-shadow-l',
    '[attr.data-body]': 'view().body',
    '[class.collapsed]': 'collapsed()',
  },
  template: `
    <div class="header">
      <button
        type="button"
        class="toggle"
        data-test="upload-panel-header"
        [attr.aria-expanded]="!collapsed()"
        (click)="collapsed.set(!collapsed())"
      >
        <h2 class="orvel-body-m title" data-test="upload-panel-title">
          {{ view().title | translate: view().params }}
        </h2>
        @if (!view().closable) {
          <i class="iconoir-nav-arrow-down arrow" aria-hidden="true"></i>
        }
      </button>
      @if (view().closable) {
        <button
          type="button"
          class="orvel-button tertiary small close"
          data-test="upload-panel-close"
          [attr.aria-label]="'close' | translate"
          (click)="close()"
        >
          <i class="iconoir-xmark" aria-hidden="true"></i>
        </button>
      }
    </div>
    @if (!collapsed()) {
      <div class="body">
        @switch (view().body) {
          @case ('preview') {
            <library-upload-preview [job]="job()" />
          }
          @case ('progress') {
            <app-stage-progress-indicator [state]="progress()" (cancel)="job().cancel()" />
          }
          @case ('report') {
            <upload-report [job]="job()" />
            <div class="footer">
              <button
                type="button"
                class="orvel-button secondary small"
                data-test="upload-report-close"
                (click)="close()"
              >
                {{ 'close' | translate }}
              </button>
            </div>
          }
        }
      </div>
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      width: 24rem;
      max-width: calc(100vw - 3rem);
      max-height: calc(100vh - 8rem);
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
      background: var(--base-00);
      overflow: hidden;
    }
    .header {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      padding: 0.75rem 1rem;
      background: var(--base-10);
    }
    .toggle {
      flex: 1;
      display: flex;
      align-items: center;
      gap: 0.5rem;
      min-width: 0;
      padding: 0;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      text-align: left;
      cursor: pointer;
    }
    .title {
      flex: 1;
      min-width: 0;
      font-weight: 600;
    }
    .arrow {
      transition: transform 0.2s;
    }
    :host(.collapsed) .arrow {
      transform: rotate(180deg);
    }
    .body {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      padding: 1rem;
      border-top: 1px solid var(--base-30);
      overflow-y: auto;
    }
    .footer {
      display: flex;
      justify-content: flex-end;
    }
  `,
})
export class UploadPanelComponent {
  readonly job = input.required<UploadJob>();

  private readonly registry = inject(JobsRegistry);

  /** Open again for every other job the panel is given. */
  protected readonly collapsed = linkedSignal({
    source: () => this.job().id,
    computation: () => false,
  });
  protected readonly view = computed(() => {
    const job = this.job();
    return panelView({
      fileCount: job.files.length,
      started: job.started(),
      completed: job.completed(),
      completedCount: job.report().completed.length,
    });
  });
  protected readonly progress = computed((): StageProgressState => {
    const job = this.job();
    const index = job.currentStageIndex();
    const stage = job.stages[index];
    return {
      name: stage.name,
      stageProgress: { current: index + 1, total: STAGE_COUNT },
      fileProgress: stage.progress(),
    };
  });

  protected close(): void {
    this.registry.removeJob(this.job().id);
  }
}
