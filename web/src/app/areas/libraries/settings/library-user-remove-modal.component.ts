import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { LibraryUserApiService } from '../library-api.service';
import { Library, LibraryUser } from '../library.models';
import { fullName } from '../library-people';
import { CollaboratorAvatarComponent } from './collaborator-avatar.component';

/** Confirms removing a collaborator; open while it has a user. */
@Component({
  selector: 'library-user-remove-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent, CollaboratorAvatarComponent],
  template: `
    <orvel-modal
      [open]="!!user()"
      [title]="'library.settings.collaborators.users.remove-modal.title' | translate"
      [primaryButton]="confirmButton"
      [disableClose]="removing()"
      (onClose)="onClose.emit()"
    >
      @if (user(); as u) {
        <div class="person">
          <collaborator-avatar [user]="u" />
          <span class="orvel-body-m font-semibold" data-test="remove-name">{{ name() }}</span>
        </div>
      }
      <div class="buttons">
        <button
          type="button"
          class="orvel-button secondary small"
          [disabled]="removing()"
          (click)="onClose.emit()"
        >
          {{ 'cancel' | translate }}
        </button>
        <button
          #confirmButton
          type="button"
          class="orvel-button danger small"
          data-test="confirm-remove"
          [class.loading]="removing()"
          [disabled]="removing()"
          (click)="confirm()"
        >
          {{ 'confirm' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    orvel-modal ::ng-deep dialog {
      max-width: 28rem;
    }
    .person {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      margin: 0.5rem 0 1.5rem;
      overflow-wrap: anywhere;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
    }
  `,
})
export class LibraryUserRemoveModalComponent {
  readonly library = input.required<Library>();
  /** The collaborator to remove; null keeps the dialog closed. */
  readonly user = input<LibraryUser | null>(null);
  readonly removed = output<LibraryUser>();
  readonly onClose = output<void>();

  private readonly userApi = inject(LibraryUserApiService);
  protected readonly removing = signal(false);
  protected readonly name = computed(() => {
    const u = this.user();
    return u ? fullName(u) : '';
  });

  protected confirm(): void {
    const user = this.user();
    if (!user || this.removing()) return;
    this.removing.set(true);
    this.userApi.deleteUser(this.library().id, user.id).subscribe({
      next: () => {
        this.removing.set(false);
        this.removed.emit(user);
      },
      // The dialog stays open for another try; the request's toast was shown.
      error: () => this.removing.set(false),
    });
  }
}
