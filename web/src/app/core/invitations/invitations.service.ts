import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { NavigationEnd, Router } from '@angular/router';
import {
  Observable,
  Subscription,
  catchError,
  distinctUntilChanged,
  filter,
  map,
  of,
  skip,
  switchMap,
  tap,
} from 'rxjs';
import { AppConfigService } from '../config/app-config.service';
import { HttpErrorToastService } from '../http/http-error-toast.service';
import { SignalState } from '../signal-state';
import { UserService } from '../user/user.service';

/** An invitation of the signed-in member into someone else's library. */
export interface LibraryInvitation {
  id: string;
  libraryName: string;
  owner: { firstName: string; lastName: string };
  thumbnailImages: string[];
}

/** Navigations load the invitations at most this often. */
export const INVITATIONS_INTERVAL_MS = 600_000;

/** Whether a URL lies in the signed-in area ("/app" and below). */
function inSignedInArea(url: string): boolean {
  return url.split(/[?#]/)[0].split('/')[1] === 'app';
}

/**
 * The signed-in member's pending library invitations, loaded after
 * navigations inside the signed-in area (at most once per 10 minutes) and
 * whenever a page asks.
 */
@Injectable({ providedIn: 'root' })
export class InvitationsService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);

  private readonly _invitations = new SignalState<readonly LibraryInvitation[]>([]);
  private lastLoad: number | null = null;
  private pending = new Subscription();

  readonly invitations = this._invitations.value;
  readonly invitations$ = this._invitations.value$;

  constructor() {
    inject(Router)
      .events.pipe(filter((e): e is NavigationEnd => e instanceof NavigationEnd))
      .subscribe((e) => {
        if (!inSignedInArea(e.urlAfterRedirects)) {
          return;
        }
        const now = Date.now();
        if (this.lastLoad === null || now - this.lastLoad >= INVITATIONS_INTERVAL_MS) {
          this.lastLoad = now;
          this.pending.add(this.getInvitations$().subscribe());
        }
      });

    // Another member's invitations are never shown, nor is their throttle kept.
    inject(UserService)
      .user$.pipe(
        map((user) => user?.userId ?? null),
        distinctUntilChanged(),
        skip(1),
      )
      .subscribe(() => {
        this.pending.unsubscribe();
        this.pending = new Subscription();
        this.lastLoad = null;
        this._invitations.set([]);
      });
  }

  /**
   * Accepts an invitation, then loads the invitations again. A failure shows
   * its toast and reaches the caller. The libraries area reloads its list of
   * libraries itself.
   */
  acceptInvitation(invitationId: string): Observable<void> {
    return this.answer(invitationId, 'accept');
  }

  /** Declines an invitation, then loads the invitations again; as `acceptInvitation`. */
  declineInvitation(invitationId: string): Observable<void> {
    return this.answer(invitationId, 'decline');
  }

  private answer(invitationId: string, choice: 'accept' | 'decline'): Observable<void> {
    const base = this.config.appConfig?.api.library;
    return this.http
      .post<unknown>(`${base}/invitations/${encodeURIComponent(invitationId)}/${choice}`, null)
      .pipe(
        this.errorToast.toast(),
        switchMap(() => this.getInvitations$()),
        map(() => undefined),
      );
  }

  /** Loads the invitations; any answer other than null replaces the list. Errors are toasted. */
  getInvitations$(): Observable<LibraryInvitation[] | null> {
    const base = this.config.appConfig?.api.library;
    return this.http.get<LibraryInvitation[] | null>(`${base}/invitations`).pipe(
      this.errorToast.toast(),
      tap((list) => {
        if (list !== null) {
          this._invitations.set(list);
        }
      }),
      catchError(() => of(null)),
    );
  }
}
