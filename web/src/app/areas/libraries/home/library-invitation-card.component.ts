import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { switchMap } from 'rxjs';
import {
  InvitationsService,
  LibraryInvitation,
} from '../../../core/invitations/invitations.service';
import { ConfettiService } from '../../../ui/confetti/confetti.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { LibrariesService } from '../libraries.service';
import { fullName } from '../library-people';

/** Thumbnails shown on a card. */
const CARD_THUMBNAILS = 3;

/**
 * An invitation into someone else's library. Accepting reloads the
 * invitations and the libraries and celebrates; declining asks first. While
 * a request runs its button shows it; a failed one (its toast shown) leaves
 * the card as it was.
 *
 * The requests are not tied to the card's life: a successful answer reloads
 * the invitations, which removes this very card, and the libraries must
 * still be loaded after that.
 */
@Component({
  selector: 'library-invitation-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent],
  host: { '[attr.data-invitation-id]': 'invitation().id' },
  template: `
    <div class="thumbnails" aria-hidden="true">
      @for (image of thumbnails(); track $index) {
        <img [src]="image" alt="" />
      } @empty {
        <span class="placeholder"><i class="iconoir-folder"></i></span>
      }
    </div>
    <div class="text">
      <h3 class="orvel-body-m font-semibold" data-test="invitation-title">
        {{ 'home.invitation-card.title' | translate: { library: invitation().libraryName } }}
      </h3>
      <p class="orvel-body-s text-light">
        {{ 'home.invitation-card.body' | translate: { user: ownerName() } }}
      </p>
    </div>
    <div class="actions">
      <button
        type="button"
        class="orvel-button secondary medium"
        data-test="decline"
        [class.loading]="declining()"
        [disabled]="busy()"
        (click)="confirming.set(true)"
      >
        {{ 'home.invitation-card.decline-button.text' | translate }}
      </button>
      <button
        #acceptButton
        type="button"
        class="orvel-button medium"
        data-test="accept"
        [class.loading]="accepting()"
        [disabled]="busy()"
        (click)="accept(acceptButton)"
      >
        {{ 'home.invitation-card.accept-button.text' | translate }}
      </button>
    </div>

    <orvel-modal
      [open]="confirming()"
      [title]="'library.invitations.confirm-decline.title' | translate"
      [description]="'library.invitations.confirm-decline.body' | translate"
      [primaryButton]="confirmDecline"
      (onClose)="confirming.set(false)"
    >
      <div class="dialog-actions">
        <button
          type="button"
          class="orvel-button secondary medium"
          data-test="cancel-decline"
          (click)="confirming.set(false)"
        >
          {{ 'library.invitations.confirm-decline.secondary' | translate }}
        </button>
        <button
          #confirmDecline
          type="button"
          class="orvel-button danger medium"
          data-test="confirm-decline"
          [class.loading]="declining()"
          [disabled]="declining()"
          (click)="decline()"
        >
          {{ 'library.invitations.confirm-decline.primary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    :host {
      display: flex;
      align-items: center;
      gap: 1rem;
      padding: 1rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
      background: var(--beige-00);
    }
    .thumbnails {
      display: flex;
      flex: none;
    }
    .thumbnails img,
    .placeholder {
      width: 3.5rem;
      height: 3.5rem;
      border-radius: 0.5rem;
      border: 2px solid var(--base-00);
      object-fit: cover;
      background: var(--base-00);
    }
    .thumbnails img + img {
      margin-left: -1.5rem;
    }
    .placeholder {
      display: grid;
      place-items: center;
      background: var(--beige-40);
      color: var(--beige-80);
      font-size: 1.5rem;
    }
    .text {
      flex: 1;
      min-width: 0;
    }
    .text h3,
    .text p {
      margin: 0;
      overflow-wrap: anywhere;
    }
    .actions,
    .dialog-actions {
      display: flex;
      gap: 0.5rem;
      flex: none;
    }
    .dialog-actions {
      justify-content: flex-end;
    }
  `,
})
export class LibraryInvitationCardComponent {
  readonly invitation = input.required<LibraryInvitation>();

  private readonly invitations = inject(InvitationsService);
  private readonly libraries = inject(LibrariesService);
  private readonly confetti = inject(ConfettiService);

  protected readonly accepting = signal(false);
  protected readonly declining = signal(false);
  protected readonly confirming = signal(false);
  protected readonly busy = computed(() => this.accepting() || this.declining());

  protected readonly thumbnails = computed(() =>
    (this.invitation().thumbnailImages ?? [])
      .filter((i) => typeof i === 'string' && i !== '')
      .slice(0, CARD_THUMBNAILS),
  );
  protected readonly ownerName = computed(() => fullName(this.invitation().owner ?? {}));

  protected accept(button: HTMLElement): void {
    if (this.busy()) return;
    // Where the burst starts: the card is gone by the time the reloads end.
    const box = button.getBoundingClientRect();
    const from = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    this.accepting.set(true);
    this.invitations
      .acceptInvitation(this.invitation().id)
      .pipe(switchMap(() => this.libraries.getLibraries$()))
      .subscribe({
        next: () => {
          this.accepting.set(false);
          this.confetti.fire(from.x, from.y);
        },
        error: () => this.accepting.set(false),
      });
  }

  protected decline(): void {
    if (this.busy()) return;
    this.declining.set(true);
    this.invitations.declineInvitation(this.invitation().id).subscribe({
      next: () => {
        this.declining.set(false);
        this.confirming.set(false);
      },
      error: () => this.declining.set(false),
    });
  }
}
