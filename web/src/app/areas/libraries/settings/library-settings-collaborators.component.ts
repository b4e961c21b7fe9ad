import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  signal,
} from '@angular/core';
import { Validators } from '@angular/forms';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { UserService } from '../../../core/user/user.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import {
  InvitationSlot,
  invitationSlots,
  slotCancelled,
  slotSent,
  withFreedSeat,
} from '../invitation-slots';
import { LibrariesService } from '../libraries.service';
import { LibraryInvitationApiService } from '../library-api.service';
import { Library, LibraryInvitations, LibraryUser, hasPermission } from '../library.models';
import { collaboratorAction, collaboratorOrder, fullName } from '../library-people';
import { CollaboratorAvatarComponent } from './collaborator-avatar.component';
import { LibraryUserRemoveModalComponent } from './library-user-remove-modal.component';

/** Whether a typed address reads as an e-mail address (Angular's own rule). */
export function isEmailAddress(text: string): boolean {
  const value = text.trim();
  return (
    value !== '' && Validators.email({ value } as Parameters<typeof Validators.email>[0]) === null
  );
}

/** Collaborators and invitation slots of a library. */
@Component({
  selector: 'library-settings-collaborators',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    TooltipDirective,
    ModalComponent,
    CollaboratorAvatarComponent,
    LibraryUserRemoveModalComponent,
  ],
  template: `
    @if (readsUsers()) {
      <section data-test="collaborators">
        <h2 class="orvel-heading-s">{{ 'library.settings.collaborators' | translate }}</h2>
        <p class="orvel-body-m text-light intro">
          {{ 'library.settings.collaborators.description' | translate }}
        </p>
        <table class="orvel-table">
          <thead>
            <tr>
              <th>{{ 'name' | translate }}</th>
              <th>{{ 'role' | translate }}</th>
              <th>
                <span class="visually-hidden">{{ 'settings' | translate }}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            @for (row of rows(); track row.user.id) {
              <tr data-test="collaborator" [attr.data-user-id]="row.user.id">
                <td>
                  <span class="person">
                    <collaborator-avatar [user]="row.user" />
                    <span
                      class="full-name"
                      data-test="collaborator-name"
                      [tooltip]="row.name"
                      t-delay
                      >{{ row.name }}</span
                    >
                  </span>
                </td>
                <td data-test="collaborator-role">{{ row.user.isOwner ? 'Owner' : 'Member' }}</td>
                <td class="action">
                  @switch (row.action) {
                    @case ('leave') {
                      <button
                        type="button"
                        class="orvel-button secondary small"
                        data-test="leave"
                        (click)="leaveOpen.set(true)"
                      >
                        {{ 'library.confirm-leave.primary' | translate }}
                      </button>
                    }
                    @case ('remove') {
                      <button
                        type="button"
                        class="orvel-button secondary small"
                        data-test="remove"
                        (click)="removing.set(row.user)"
                      >
                        {{ 'remove' | translate }}
                      </button>
                    }
                    @case ('remove-disabled') {
                      <span
                        class="wrap"
                        [tooltip]="
                          'library.settings.collaborators.users.remove.disabled' | translate
                        "
                      >
                        <button
                          type="button"
                          class="orvel-button secondary small"
                          data-test="remove"
                          disabled
                        >
                          {{ 'remove' | translate }}
                        </button>
                      </span>
                    }
                  }
                </td>
              </tr>
            }
          </tbody>
        </table>
      </section>
    }

    @if (readsInvitations()) {
      <section data-test="invitations">
        <h2 class="orvel-heading-s">
          {{ 'library.settings.collaborators.invitation.title' | translate }}
        </h2>
        <p class="orvel-body-m text-light intro">
          {{ 'library.settings.collaborators.invitation.description' | translate }}
        </p>
        <ul class="slots">
          @for (slot of slots(); track $index; let i = $index) {
            @if (slot.id) {
              <li class="slot" data-test="pending-slot" [attr.data-invitation-id]="slot.id">
                <input class="orvel-input" type="email" [value]="slot.email" readonly />
                <span class="orvel-badge warning">{{
                  'library.settings.collaborators.invitation.pending' | translate
                }}</span>
                <button
                  type="button"
                  class="orvel-button secondary small"
                  data-test="cancel-invitation"
                  [class.loading]="slot.loading"
                  [disabled]="slot.loading || !mayCancel()"
                  (click)="cancel(i)"
                >
                  {{ 'library.settings.collaborators.invitation.cancel' | translate }}
                </button>
              </li>
            } @else {
              <li class="slot" data-test="free-slot">
                <input
                  class="orvel-input"
                  type="email"
                  data-test="invitation-email"
                  placeholder="name@example.com"
                  [value]="slot.email"
                  [disabled]="slot.loading || !mayInvite()"
                  [class.error]="slot.email.trim() !== '' && !isEmail(slot.email)"
                  (input)="typed(i, $any($event.target).value)"
                  (keydown.enter)="send(i)"
                />
                <button
                  type="button"
                  class="orvel-button small"
                  data-test="send-invitation"
                  [class.loading]="slot.loading"
                  [disabled]="slot.loading || !mayInvite() || !isEmail(slot.email)"
                  (click)="send(i)"
                >
                  {{ 'library.settings.collaborators.invitation.send' | translate }}
                </button>
              </li>
            }
          }
        </ul>
      </section>
    }

    <library-user-remove-modal
      [library]="library()"
      [user]="removing()"
      (removed)="removed($event)"
      (onClose)="removing.set(null)"
    />

    <orvel-modal
      [open]="leaveOpen()"
      [title]="'library.confirm-leave.title' | translate"
      [description]="'library.confirm-leave.body' | translate"
      [primaryButton]="leaveButton"
      [disableClose]="leaving()"
      (onClose)="leaveOpen.set(false)"
    >
      <div class="buttons">
        <button
          type="button"
          class="orvel-button secondary small"
          [disabled]="leaving()"
          (click)="leaveOpen.set(false)"
        >
          {{ 'library.confirm-leave.secondary' | translate }}
        </button>
        <button
          #leaveButton
          type="button"
          class="orvel-button danger small"
          data-test="confirm-leave"
          [class.loading]="leaving()"
          [disabled]="leaving()"
          (click)="leave()"
        >
          {{ 'library.confirm-leave.primary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      gap: 2.5rem;
    }
    .intro {
      margin: 0.25rem 0 1rem;
    }
    .person {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      min-width: 0;
    }
    .full-name {
      max-width: 24rem;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .action {
      width: 1%;
      text-align: right;
      white-space: nowrap;
    }
    .wrap {
      display: inline-flex;
    }
    .visually-hidden {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip: rect(0 0 0 0);
    }
    .slots {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
      max-width: 40rem;
      list-style: none;
    }
    .slot {
      display: flex;
      align-items: center;
      gap: 0.75rem;
    }
    .slot .orvel-input {
      flex: 1;
      min-width: 0;
      height: 2.5rem;
    }
    .slot .orvel-button {
      flex: none;
      min-width: 10rem;
    }
    orvel-modal ::ng-deep dialog {
      max-width: 28rem;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
    }
  `,
})
export class LibrarySettingsCollaboratorsComponent {
  readonly library = input.required<Library>();
  readonly users = input<readonly LibraryUser[]>([]);
  readonly invitations = input<LibraryInvitations | null>(null);

  private readonly invitationApi = inject(LibraryInvitationApiService);
  private readonly libraries = inject(LibrariesService);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);
  private readonly signedIn = inject(UserService);

  // The page's own copies, rebuilt whenever the page gets its data again.
  private readonly collaborators = linkedSignal(() => collaboratorOrder(this.users()));
  protected readonly slots = linkedSignal<InvitationSlot[]>(() =>
    invitationSlots(this.invitations()),
  );

  protected readonly readsUsers = computed(() => hasPermission(this.library(), 'libraryuser.read'));
  protected readonly readsInvitations = computed(
    () => hasPermission(this.library(), 'invitation.read') && this.invitations() !== null,
  );
  protected readonly mayInvite = computed(() => hasPermission(this.library(), 'invitation.create'));
  protected readonly mayCancel = computed(() => hasPermission(this.library(), 'invitation.delete'));

  protected readonly rows = computed(() => {
    const me = this.signedIn.user()?.userId ?? null;
    const canRemove = hasPermission(this.library(), 'libraryuser.delete');
    return this.collaborators().map((user) => ({
      user,
      name: fullName(user),
      action: collaboratorAction(user, me, canRemove),
    }));
  });

  protected readonly removing = signal<LibraryUser | null>(null);
  protected readonly leaveOpen = signal(false);
  protected readonly leaving = signal(false);

  protected readonly isEmail = isEmailAddress;

  protected typed(index: number, email: string): void {
    this.patchSlot(index, { email });
  }

  protected send(index: number): void {
    const slot = this.slots()[index];
    const email = slot?.email.trim() ?? '';
    if (!slot || slot.id || slot.loading || !this.mayInvite() || !isEmailAddress(email)) return;
    this.patchSlot(index, { loading: true });
    this.invitationApi.sendInvitation(this.library().id, email).subscribe({
      next: (id) => {
        this.slots.update((all) =>
          all.map((s, i) => (i === index ? slotSent({ ...s, email }, id) : s)),
        );
        this.success('library.settings.collaborators.invitation.send.confirm');
      },
      // A refusal's text was shown by the request's toast; the address stays for a correction.
      error: () => this.patchSlot(index, { loading: false }),
    });
  }

  protected cancel(index: number): void {
    const slot = this.slots()[index];
    if (!slot?.id || slot.loading || !this.mayCancel()) return;
    this.patchSlot(index, { loading: true });
    this.invitationApi.deleteInvitation(this.library().id, slot.id).subscribe({
      next: () => {
        this.slots.update((all) => all.map((s, i) => (i === index ? slotCancelled() : s)));
        this.success('library.settings.collaborators.invitation.cancel.confirm');
      },
      error: () => this.patchSlot(index, { loading: false }),
    });
  }

  /** A removed collaborator leaves the table and frees a seat. */
  protected removed(user: LibraryUser): void {
    this.removing.set(null);
    this.collaborators.update((all) => all.filter((u) => u.id !== user.id));
    if (this.invitations() !== null) this.slots.update(withFreedSeat);
  }

  protected leave(): void {
    if (this.leaving()) return;
    this.leaving.set(true);
    // On success the list of libraries replaces this page.
    this.libraries.leaveLibrary(this.library().id).subscribe({
      next: () => this.leaving.set(false),
      error: () => this.leaving.set(false),
    });
  }

  // Slots are only ever added at the end, so an index stays the same slot.
  private patchSlot(index: number, changes: Partial<InvitationSlot>): void {
    this.slots.update((all) => all.map((s, i) => (i === index ? { ...s, ...changes } : s)));
  }

  private success(key: string): void {
    this.toaster.showToast({ type: 'success', title: this.translate.instant(key) as string });
  }
}
