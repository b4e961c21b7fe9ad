import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { AccordionComponent } from '../../../ui/accordion/accordion.component';
import { LibraryFileDetailsComponent } from '../details/library-file-details.component';
import { LibraryFile } from '../library.models';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob } from './upload-job';
import { UploadedFileEntry } from './upload-job.models';
import { categoryGroups } from './upload-panel';
import { UploadFileCardComponent } from './upload-panel-file-card.component';

export const FAILED_SUB_TEXT = 'library.upload-report.failed.sub-text';

/** The library file a completed upload became, as the details view takes it. */
export function uploadedLibraryFile(entry: UploadedFileEntry): LibraryFile {
  const extension = entry.extension ?? '';
  const dot = entry.name.lastIndexOf('.');
  return {
    id: entry.fileId,
    name: entry.name,
    size: entry.fileSize,
    extension,
    revitVersion: entry.revitVersion,
    category: entry.category,
    thumbnailUrl: null,
    brand: null,
    nameWithoutExtension: dot < 0 ? entry.name : entry.name.slice(0, dot),
  };
}

/**
 * A finished job: the files now in the library by category, or the files
 * that failed and why. A job the member cancelled shows no report: it says
 * so in a toast and goes.
 */
@Component({
  selector: 'upload-report',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    AccordionComponent,
    UploadFileCardComponent,
    LibraryFileDetailsComponent,
  ],
  template: `
    @if (!report().cancelled) {
      @if (report().failed.length > 0) {
        @if (report().completed.length > 0) {
          <p class="success orvel-body-s" data-test="report-success">
            <i class="iconoir-check-circle" aria-hidden="true"></i>
            {{
              'library.upload-report.success.title'
                | translate: { completed: report().completed.length }
            }}
          </p>
        }
        <h3 class="orvel-body-m heading" data-test="report-failed-title">
          {{ 'library.upload-report.failed.title' | translate: { failed: report().failed.length } }}
        </h3>
        <p class="orvel-body-s text-light" data-test="report-failed-sub-text">
          {{ report().error ?? failedSubText | translate }}
        </p>
        <div class="cards">
          @for (file of report().failed; track $index) {
            <app-file-card-upload
              type="error"
              [name]="file.path ?? file.name"
              [extension]="file.extension"
              [message]="file.message"
            />
          }
        </div>
      } @else {
        <div class="groups">
          @for (group of groups(); track group.key) {
            <orvel-accordion
              [attr.data-group]="group.key"
              [includeInfoIcon]="false"
              [header]="group.label + ' - ' + group.files.length"
            >
              <div class="cards">
                @for (file of group.files; track file.fileId) {
                  <button
                    type="button"
                    class="file"
                    data-test="report-file"
                    [disabled]="!canOpen(file)"
                    (click)="open(file)"
                  >
                    <app-file-card-upload
                      [name]="file.path ?? file.name"
                      [extension]="file.extension"
                    />
                  </button>
                }
              </div>
            </orvel-accordion>
          }
        </div>
      }
    }
    @if (details(); as file) {
      <library-file-details
        [libraryId]="job().libraryId"
        [file]="file"
        (onClose)="details.set(null)"
      />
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
    .success {
      display: flex;
      align-items: center;
      gap: 0.375rem;
      color: var(--CTA-100);
    }
    .groups,
    .cards {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
    }
    .groups,
    :host > .cards {
      max-height: 16rem;
      overflow-y: auto;
    }
    orvel-accordion {
      display: block;
    }
    .file {
      display: block;
      width: 100%;
      padding: 0;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      text-align: left;
      cursor: pointer;
    }
    .file:disabled {
      cursor: default;
    }
  `,
})
export class UploadReportComponent {
  readonly job = input.required<UploadJob>();

  private readonly registry = inject(JobsRegistry);
  private readonly toaster = inject(ToasterService);

  protected readonly failedSubText = FAILED_SUB_TEXT;
  protected readonly report = computed(() => this.job().report());
  protected readonly groups = computed(() => categoryGroups(this.report().completed));
  /** The completed file whose details are open. */
  protected readonly details = signal<LibraryFile | null>(null);

  constructor() {
    effect(() => {
      const job = this.job();
      if (!this.report().cancelled) return;
      untracked(() => {
        this.registry.removeJob(job.id);
        this.toaster.showToast({ type: 'success', title: 'library.upload.cancelled' });
      });
    });
  }

  protected canOpen(file: UploadedFileEntry): boolean {
    return Boolean(file.fileId) && Number.isFinite(file.fileSize);
  }

  protected open(file: UploadedFileEntry): void {
    if (this.canOpen(file)) this.details.set(uploadedLibraryFile(file));
  }
}
