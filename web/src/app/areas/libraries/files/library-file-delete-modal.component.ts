import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  forwardRef,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { LibraryFileApiService } from '../library-file-api.service';
import { Library, LibraryFile } from '../library.models';
import { LibraryFileCardComponent } from './library-file-card.component';

/**
 * Asks before a file is deleted. One delete at a time; while it runs the
 * dialog stays (a close would hide whether the file is gone). A refusal
 * leaves the dialog open, its toast shown, so the member may try again.
 */
@Component({
  selector: 'library-file-delete-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    ModalComponent,
    LoadingComponent,
    forwardRef(() => LibraryFileCardComponent),
  ],
  template: `
    <orvel-modal
      [open]="true"
      [title]="'library.file.delete-dialog.title' | translate"
      [primaryButton]="confirm"
      [disableClose]="busy()"
      (onClose)="onClose.emit()"
    >
      <library-file-card class="file" static [library]="library()" [file]="file()" />
      <div class="buttons">
        <button
          type="button"
          class="orvel-button secondary"
          data-test="cancel-delete"
          [disabled]="busy()"
          (click)="onClose.emit()"
        >
          {{ 'cancel' | translate }}
        </button>
        <button
          #confirm
          type="button"
          class="orvel-button danger"
          data-test="confirm-delete"
          [disabled]="busy()"
          (click)="delete()"
        >
          @if (busy()) {
            <app-loading size="s" inline />
          } @else {
            <i class="iconoir-trash"></i>
          }
          {{ 'delete' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .file {
      width: 14rem;
      margin: 0 auto 1.5rem;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
    }
    .buttons button {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
    }
  `,
})
export class LibraryFileDeleteModalComponent {
  readonly library = input<Library | null>(null);
  readonly file = input.required<LibraryFile>();
  readonly deleted = output<void>();
  readonly onClose = output<void>();

  private readonly api = inject(LibraryFileApiService);
  private readonly destroyRef = inject(DestroyRef);
  protected readonly busy = signal(false);

  protected delete(): void {
    const libraryId = this.library()?.id;
    if (this.busy() || !libraryId) return;
    this.busy.set(true);
    const request = this.api.deleteFile(libraryId, this.file().id).subscribe({
      next: () => {
        this.busy.set(false);
        this.deleted.emit();
        this.onClose.emit();
      },
      // The channel has shown why; the dialog and the card stay as they were.
      error: () => this.busy.set(false),
    });
    this.destroyRef.onDestroy(() => request.unsubscribe());
  }
}
