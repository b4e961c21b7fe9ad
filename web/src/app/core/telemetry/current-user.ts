import { Injectable } from '@angular/core';
import { Observable, of } from 'rxjs';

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

/** Nobody, now or later: there is no state to hold. */
class SignedOutUserSource extends CurrentUserSource {
  readonly user$ = of(null);
  getUser(): CurrentUser | null {
    return null;
  }
}
