import { inject } from '@angular/core';
import { ActivatedRouteSnapshot, ResolveFn } from '@angular/router';
import { Observable, catchError, forkJoin, map, of } from 'rxjs';
import { InvitationsService, LibraryInvitation } from '../../core/invitations/invitations.service';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { LibrariesService } from './libraries.service';
import {
  LibraryApiService,
  LibraryInvitationApiService,
  LibraryUserApiService,
} from './library-api.service';
import {
  Library,
  LibraryCategory,
  LibraryInvitations,
  LibraryUser,
  hasPermission,
} from './library.models';

/**
 * What a resolver hands its page. A failed request never holds the
 * navigation: the page opens with `ok` false, shows its error state and
 * retries; the request's own toast has been shown, once.
 */
export type Resolved<T> = { ok: true; value: T } | { ok: false };

export function resolved<T>(source: Observable<T>): Observable<Resolved<T>> {
  return source.pipe(
    map((value): Resolved<T> => ({ ok: true, value })),
    catchError(() => of<Resolved<T>>({ ok: false })),
  );
}

const libraryIdOf = (route: ActivatedRouteSnapshot) => route.paramMap.get('libraryId') ?? '';

/** The start page: the libraries and the member's invitations, loaded before it opens. */
export const librariesHomeResolver: ResolveFn<
  Resolved<{ libraries: readonly Library[]; invitations: readonly LibraryInvitation[] }>
> = () => {
  const libraries = inject(LibrariesService);
  const invitations = inject(InvitationsService);
  return forkJoin([libraries.getLibraries$(), invitations.getInvitations$()]).pipe(
    map(([list, invited]) =>
      list === null
        ? { ok: false as const }
        : {
            ok: true as const,
            value: { libraries: list, invitations: invited ?? invitations.invitations() },
          },
    ),
  );
};

/** Whether the library tour may be offered: not once it has ended. */
export const showTourResolver: ResolveFn<boolean> = () =>
  !inject(LocalStoreService).getHideSpaceTour();

export const libraryResolver: ResolveFn<Resolved<Library>> = (route) =>
  resolved(inject(LibraryApiService).getLibrary(libraryIdOf(route)));

export const categoriesResolver: ResolveFn<Resolved<LibraryCategory[]>> = (route) =>
  resolved(inject(LibraryApiService).getCategories(libraryIdOf(route)));

export const usersResolver: ResolveFn<Resolved<LibraryUser[]>> = (route) =>
  resolved(inject(LibraryUserApiService).getUsers(libraryIdOf(route)));

/** The library a parent route resolved, when it did. */
function parentLibrary(route: ActivatedRouteSnapshot): Library | null {
  for (let r: ActivatedRouteSnapshot | null = route; r; r = r.parent) {
    const data = r.data['library'] as Resolved<Library> | undefined;
    if (data) return data.ok ? data.value : null;
  }
  return null;
}

export interface SettingsData {
  allowedCollaboratorsTab: boolean;
  users: LibraryUser[];
  /** Null without the permission to read them. */
  invitations: LibraryInvitations | null;
}

/** The settings page: collaborators and invitations, each only with the permission to read it. */
export const settingsResolver: ResolveFn<Resolved<SettingsData>> = (route) => {
  const library = parentLibrary(route);
  const libraryId = libraryIdOf(route);
  const readsUsers = hasPermission(library, 'libraryuser.read');
  const readsInvitations = hasPermission(library, 'invitation.read');
  return resolved(
    forkJoin([
      readsUsers ? inject(LibraryUserApiService).getUsers(libraryId) : of([]),
      readsInvitations ? inject(LibraryInvitationApiService).getInvitations(libraryId) : of(null),
    ]).pipe(
      map(([users, invitations]) => ({
        allowedCollaboratorsTab: readsUsers || readsInvitations,
        users,
        invitations,
      })),
    ),
  );
};
