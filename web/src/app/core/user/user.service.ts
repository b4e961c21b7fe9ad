import { HttpClient } from '@angular/common/http';
import { Injectable, computed, inject } from '@angular/core';
import { Observable, catchError, filter, map, of, switchMap, take } from 'rxjs';
import { AuthService } from '../auth/auth.service';
import { AppConfigService } from '../config/app-config.service';
import { HttpErrorToastService } from '../http/http-error-toast.service';
import { SignalState } from '../signal-state';
import { LocalStoreService } from '../storage/local-store.service';

export interface UserProfile {
  userId: string;
  firstName: string;
  lastName: string;
  occupation: string;
  profileImageUrl: string;
  company: string;
  countryIso?: string;
}

/** The identity server's userinfo answer, as far as the program reads it. */
export interface UserInfo {
  sub: string;
  given_name: string;
  family_name: string;
  occupation: string;
  picture: string;
  company: string;
  address?: { country_code?: string };
}

export function toUserProfile(info: UserInfo): UserProfile {
  const profile: UserProfile = {
    userId: info.sub,
    firstName: info.given_name,
    lastName: info.family_name,
    occupation: info.occupation,
    profileImageUrl: info.picture,
    company: info.company,
  };
  if (info.address) {
    profile.countryIso = info.address.country_code;
  }
  return profile;
}

interface ProfileLookup {
  /** False while signed out or while the request runs. */
  settled: boolean;
  user: UserProfile | null;
}

/** The signed-in user's profile, requested each time the user signs in. */
@Injectable({ providedIn: 'root' })
export class UserService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);
  private readonly store = inject(LocalStoreService);

  private readonly _lookup = new SignalState<ProfileLookup>({ settled: false, user: null });

  /** The profile; null while signed out, while it loads and when its request failed. */
  readonly user = computed(() => this._lookup.value().user);
  readonly user$: Observable<UserProfile | null> = this._lookup.value$.pipe(map((l) => l.user));

  constructor() {
    inject(AuthService)
      .isLoggedIn$.pipe(
        switchMap((loggedIn) => {
          this._lookup.set({ settled: false, user: null });
          return loggedIn ? this.requestProfile() : of(null);
        }),
      )
      .subscribe((lookup) => {
        if (lookup !== null) {
          this._lookup.set(lookup);
        }
      });
  }

  getUser(): UserProfile | null {
    return this.user();
  }

  /**
   * The profile of the current sign-in once its request has settled: the
   * profile, or null when the request failed. Waiting for a profile that
   * never comes would hold the area's guard and resolver forever.
   */
  settledProfile$(): Observable<UserProfile | null> {
    return this._lookup.value$.pipe(
      filter((l) => l.settled),
      map((l) => l.user),
      take(1),
    );
  }

  private requestProfile(): Observable<ProfileLookup> {
    const url = `${this.config.appConfig?.api.accounts}/connect/userinfo`;
    return this.http.get<UserInfo>(url).pipe(
      this.errorToast.toast(),
      map((info): ProfileLookup => {
        const user = toUserProfile(info);
        if (user.countryIso && this.store.getProjectLocation() === null) {
          this.store.setProjectLocation(user.countryIso);
        }
        return { settled: true, user };
      }),
      catchError(() => of<ProfileLookup>({ settled: true, user: null })),
    );
  }
}
