import { Injectable } from '@angular/core';
import { NEVER, Observable, startWith } from 'rxjs';

/** The part of the signed-in user's profile that telemetry and flags need. */
export interface CurrentUser {
  userId: string;
  countryIso?: string | null;
}

/**
 * Where telemetry and feature flags learn who is signed in. The app binds this
 * to its user service (`user$` starts null, then carries the profile or null
 * after sign-out; `getUser()` is its current value). Unbound, nobody is ever
 * signed in: events are dropped and flag reads wait.
 */
@Injectable({ providedIn: 'root', useFactory: () => new SignedOutUserSource() })
export abstract class CurrentUserSource {
  abstract readonly user$: Observable<CurrentUser | null>;
  abstract getUser(): CurrentUser | null;
}

/**
 * Nobody, now or later: there is no state to hold. The stream stays open,
 * as a real source's does, so that readers waiting for a user keep waiting.
 */
class SignedOutUserSource extends CurrentUserSource {
  readonly user$: Observable<CurrentUser | null> = NEVER.pipe(startWith(null));
  getUser(): CurrentUser | null {
    return null;
  }
}
