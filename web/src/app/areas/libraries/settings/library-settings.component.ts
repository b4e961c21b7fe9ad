import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  signal,
} from '@angular/core';
import { finalize, forkJoin, map, of, switchMap } from 'rxjs';
import { LibraryPage } from '../frame/library-page';
import {
  LibraryApiService,
  LibraryInvitationApiService,
  LibraryUserApiService,
} from '../library-api.service';
import { Library, hasPermission } from '../library.models';
import { Resolved, SettingsData } from '../library.resolvers';
import { LibrarySettingsCollaboratorsComponent } from './library-settings-collaborators.component';
import { LibrarySettingsGeneralComponent } from './library-settings-general.component';
import { LibraryLoadFailedComponent } from '../load-failed.component';

const valueOf = <T>(r: Resolved<T> | undefined): T | null => (r?.ok ? r.value : null);

/** The settings page of a library: its name and description above its people. */
@Component({
  selector: 'library-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    LibrarySettingsGeneralComponent,
    LibrarySettingsCollaboratorsComponent,
  ],
  template: `
    @if (page(); as p) {
      <library-settings-general [library]="p.library" (saved)="saved($event)" />
      @if (p.settings.allowedCollaboratorsTab) {
        <library-settings-collaborators
          [library]="p.library"
          [users]="p.settings.users"
          [invitations]="p.settings.invitations"
        />
      }
    } @else {
      <library-load-failed data-test="settings-error" [retrying]="retrying()" (retry)="retry()" />
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      gap: 2.5rem;
      max-width: 56rem;
      padding: 2rem;
    }
  `,
})
export class LibrarySettingsComponent {
  readonly library = input<Resolved<Library>>();
  readonly settings = input<Resolved<SettingsData>>();
  readonly libraryId = input<string>();

  private readonly api = inject(LibraryApiService);
  private readonly userApi = inject(LibraryUserApiService);
  private readonly invitationApi = inject(LibraryInvitationApiService);

  private readonly currentLibrary = linkedSignal(() => valueOf(this.library()));
  private readonly currentSettings = linkedSignal(() => valueOf(this.settings()));
  protected readonly retrying = signal(false);

  /** The frame's record when there is one: it holds what was saved since the route loaded. */
  private readonly frame = inject(LibraryPage, { optional: true });

  protected readonly page = computed(() => {
    const library = this.frame?.shownLibrary() ?? this.currentLibrary();
    const settings = this.currentSettings();
    return library && settings ? { library, settings } : null;
  });

  protected saved(changes: Pick<Library, 'name' | 'description'>): void {
    this.currentLibrary.update((library) => (library ? { ...library, ...changes } : library));
    this.frame?.libraryChanged(changes);
  }

  /** Loads the library and what its permissions let the member read, again. */
  protected retry(): void {
    const id = this.libraryId();
    if (!id) return;
    this.retrying.set(true);
    this.api
      .getLibrary(id)
      .pipe(
        switchMap((library) => {
          const readsUsers = hasPermission(library, 'libraryuser.read');
          const readsInvitations = hasPermission(library, 'invitation.read');
          return forkJoin([
            readsUsers ? this.userApi.getUsers(id) : of([]),
            readsInvitations ? this.invitationApi.getInvitations(id) : of(null),
          ]).pipe(
            map(([users, invitations]) => ({
              library,
              settings: {
                allowedCollaboratorsTab: readsUsers || readsInvitations,
                users,
                invitations,
              },
            })),
          );
        }),
        finalize(() => this.retrying.set(false)),
      )
      .subscribe({
        next: ({ library, settings }) => {
          this.currentLibrary.set(library);
          this.currentSettings.set(settings);
        },
        // Its toast was shown; the error state stays with its button.
        error: () => undefined,
      });
  }
}
