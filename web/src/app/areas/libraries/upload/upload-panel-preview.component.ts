import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { AccordionComponent } from '../../../ui/accordion/accordion.component';
import {
  LibraryUploadPreviewAccordionExpandedEvent,
  LibraryUploadPreviewButtonClickedEvent,
  skippedFilesExtensions,
} from '../library-upload-telemetry';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob } from './upload-job';
import { skippedGroups } from './upload-panel';
import { UploadFileCardComponent } from './upload-panel-file-card.component';

/** Where the kinds of files a library takes are listed, below the marketing site. */
export const SUPPORTED_FILE_TYPES_PATH = '/design-app/faq';

/**
 * A job before it starts: what was left out of it, by extension, and (when
 * it has files) the choice to upload the rest or drop the job.
 */
@Component({
  selector: 'library-upload-preview',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, AccordionComponent, UploadFileCardComponent],
  template: `
    @if (job().skipped.length > 0) {
      <h3 class="orvel-body-m heading" data-test="skipped-title">
        {{
          (hasFiles()
            ? 'library.upload-preview.skipped.title'
            : 'library.upload-preview.all-skipped.title'
          ) | translate: { count: job().skipped.length }
        }}
      </h3>
      <p class="orvel-body-s text-light">
        {{ 'library.upload-preview.skipped.sub-text' | translate }}
        <button
          type="button"
          class="orvel-button text small faq"
          data-test="supported-file-types"
          (click)="openFaq()"
        >
          {{ 'library.upload-preview.skipped.supported-file-types' | translate }}
        </button>
      </p>
      <div class="groups">
        @for (group of groups(); track group.key) {
          <orvel-accordion
            [attr.data-group]="group.key"
            [includeInfoIcon]="false"
            [header]="(group.label ?? ('other' | translate)) + ' - ' + group.files.length"
            (expanded)="expanded(group.key)"
          >
            <div class="cards">
              @for (file of group.files; track $index) {
                <app-file-card-upload
                  type="warning"
                  [name]="file.path ?? file.name"
                  [extension]="file.extension"
                  [message]="file.message"
                />
              }
            </div>
          </orvel-accordion>
        }
      </div>
    }
    @if (hasFiles()) {
      <div class="buttons">
        <button
          type="button"
          class="orvel-button secondary small"
          data-test="preview-cancel"
          (click)="cancel()"
        >
          {{ 'library.upload-preview.upload-cancel' | translate }}
        </button>
        <button
          type="button"
          class="orvel-button small"
          data-test="preview-start"
          (click)="start()"
        >
          {{ 'library.upload-preview.upload' | translate }}
        </button>
      </div>
    }
  `,
  styles: `
    .heading {
      font-weight: 600;
    }
    :host {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    .faq {
      display: inline;
      padding: 0;
      text-decoration: underline;
    }
    .groups {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      max-height: 16rem;
      overflow-y: auto;
    }
    orvel-accordion {
      display: block;
    }
    .cards {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      padding: 0.25rem 0;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
      margin-top: 0.5rem;
    }
  `,
})
export class UploadPreviewComponent {
  readonly job = input.required<UploadJob>();

  private readonly registry = inject(JobsRegistry);
  private readonly telemetry = inject(TelemetryService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly config = inject(AppConfigService);

  protected readonly hasFiles = computed(() => this.job().files.length > 0);
  protected readonly groups = computed(() => skippedGroups(this.job().skipped));

  protected openFaq(): void {
    const marketing = this.config.appConfig?.web.marketing;
    if (!marketing) return;
    void this.bridge.openExternalUrl(marketing.replace(/\/+$/, '') + SUPPORTED_FILE_TYPES_PATH);
  }

  protected expanded(key: string): void {
    const job = this.job();
    this.telemetry.send(new LibraryUploadPreviewAccordionExpandedEvent(job.libraryId, job.id, key));
  }

  protected start(): void {
    const job = this.job();
    this.sendClicked('start');
    void job.start();
  }

  /** Drops the job: deleted on the service, and the panel goes with it. */
  protected cancel(): void {
    const job = this.job();
    this.sendClicked('cancel');
    job.cancel();
    this.registry.removeJob(job.id);
  }

  private sendClicked(action: 'start' | 'cancel'): void {
    const job = this.job();
    this.telemetry.send(
      new LibraryUploadPreviewButtonClickedEvent(
        job.libraryId,
        job.id,
        action,
        job.skipped.length > 0 ? skippedFilesExtensions(job.skipped) : [],
      ),
    );
  }
}
