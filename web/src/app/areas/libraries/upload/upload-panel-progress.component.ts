import { ChangeDetectionStrategy, Component, input, output, signal } from '@angular/core';
import { UpperCasePipe } from '@angular/common';
import { TranslatePipe } from '@ngx-translate/core';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { UploadProgress, UploadStageName } from './upload-job.models';

export interface StageProgressState {
  name: UploadStageName;
  /** The stage's place among the stages, from 1. */
  stageProgress: UploadProgress;
  /** Files through the stage so far, once it knows how many. */
  fileProgress: UploadProgress | null;
}

/**
 * The running job: which of its stages runs, how many files it has done, and
 * a cancel that asks first (cancelling drops what is not in the library yet).
 */
@Component({
  selector: 'app-stage-progress-indicator',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, UpperCasePipe, LoadingComponent, ModalComponent],
  template: `
    <p class="step orvel-sub-title-s" data-test="upload-step">
      STEP {{ state().stageProgress.current }}/{{ state().stageProgress.total }} &#x22C5;
      {{ state().name | translate | uppercase }}
    </p>
    <p class="files orvel-body-s text-light" data-test="upload-file-progress">
      @if (state().fileProgress; as files) {
        {{ files.current }}/{{ files.total }} files
      } @else {
        &nbsp;
      }
    </p>
    <div class="status">
      <app-loading size="s" inline color="green" />
      <span class="orvel-body-s">{{ 'revit-connected' | translate }}</span>
    </div>
    <button
      type="button"
      class="orvel-button secondary small cancel"
      data-test="upload-cancel"
      (click)="confirming.set(true)"
    >
      {{ 'library.upload-preview.upload-cancel' | translate }}
    </button>
    @if (confirming()) {
      <orvel-modal
        [open]="true"
        [title]="'library.upload-progress.confirm-cancel.title' | translate"
        [description]="'library.upload-progress.confirm-cancel.body' | translate"
        [primaryButton]="keep"
        (onClose)="confirming.set(false)"
      >
        <div class="buttons">
          <button
            type="button"
            class="orvel-button danger"
            data-test="upload-cancel-confirm"
            (click)="confirming.set(false); cancel.emit()"
          >
            {{ 'library.upload-progress.confirm-cancel.abort-sync' | translate }}
          </button>
          <button
            #keep
            type="button"
            class="orvel-button"
            data-test="upload-cancel-keep"
            (click)="confirming.set(false)"
          >
            {{ 'library.upload-progress.confirm-cancel.keep-syncing' | translate }}
          </button>
        </div>
      </orvel-modal>
    }
  `,
  styles: `
    :host {
      display: grid;
      grid-template-columns: 1fr auto;
      align-items: center;
      gap: 0.25rem 1rem;
    }
    .step {
      grid-column: 1 / -1;
    }
    .files {
      grid-column: 1 / -1;
    }
    .status {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
    }
  `,
})
export class StageProgressIndicatorComponent {
  readonly state = input.required<StageProgressState>();
  readonly cancel = output<void>();

  protected readonly confirming = signal(false);
}
