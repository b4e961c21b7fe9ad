import { Injectable, InjectionToken, inject } from '@angular/core';
import { Observable, Subject, filter, firstValueFrom, from, startWith, switchMap } from 'rxjs';
import { AppConfigService } from '../config/app-config.service';
import { CurrentUser, CurrentUserSource } from '../telemetry/current-user';

export type FlagKey =
  'showProjectsV2' | 'showInfoBanner' | 'infoBannerMessage' | 'showAddToLibraryButton' | string;
export type FlagValue = boolean | string | number;

/** Who a flag is evaluated for: no e-mail is ever passed on. */
export interface FlagUser {
  identifier: string;
  country?: string;
}

/** The flag service's client, reduced to what the app uses. */
export interface FlagClient {
  getValue<T extends FlagValue>(key: string, defaultValue: T, user: FlagUser): Promise<T>;
  /** Calls the listener whenever a newer configuration arrives; returns the unsubscribe. */
  onConfigChanged(listener: () => void): () => void;
}

/** `baseUrl`: where the configuration is fetched; absent, the service's own address. */
export type FlagClientFactory = (sdkKey: string, baseUrl?: string) => Promise<FlagClient>;

/**
 * Loads the SDK on demand (it stays out of the initial bundle) and creates
 * one auto-polling client with the SDK's defaults. An unreachable service
 * only delays the first read by the SDK's initial wait, then gives defaults.
 */
export const loadConfigCatClient: FlagClientFactory = async (sdkKey, baseUrl) => {
  const configcat = await import('configcat-js');
  const client = configcat.getClient(
    sdkKey,
    configcat.PollingMode.AutoPoll,
    baseUrl ? { baseUrl } : undefined,
  );
  return {
    getValue: async <T extends FlagValue>(key: string, defaultValue: T, user: FlagUser) =>
      (await client.getValueAsync(
        key,
        defaultValue,
        new configcat.User(user.identifier, undefined, user.country),
      )) as T,
    onConfigChanged: (listener) => {
      client.on('configChanged', listener);
      return () => client.off('configChanged', listener);
    },
  };
};

export const FLAG_CLIENT_FACTORY = new InjectionToken<FlagClientFactory>('FLAG_CLIENT_FACTORY', {
  providedIn: 'root',
  factory: () => loadConfigCatClient,
});

/** An SDK key is two 22-character parts joined by a slash. */
const SDK_KEY = /^[A-Za-z0-9_-]{22}\/[A-Za-z0-9_-]{22}$/;

export function toFlagUser(user: CurrentUser): FlagUser {
  const flagUser: FlagUser = { identifier: user.userId.toLowerCase() };
  if (user.countryIso) {
    flagUser.country = user.countryIso;
  }
  return flagUser;
}

/** Feature flags for the signed-in user; every read falls back to its default. */
@Injectable({ providedIn: 'root' })
export class FeatureFlagService {
  private readonly config = inject(AppConfigService);
  private readonly users = inject(CurrentUserSource);
  private readonly createClient = inject(FLAG_CLIENT_FACTORY);
  private client: Promise<FlagClient | null> | null = null;

  /**
   * The flag's value for the signed-in user. Waits until a user is known;
   * without a usable SDK key, when the SDK cannot be loaded, or when the
   * service cannot be reached, the default.
   */
  async getValue<T extends FlagValue>(key: FlagKey, defaultValue: T): Promise<T> {
    const user = await firstValueFrom(
      this.users.user$.pipe(filter((u): u is CurrentUser => u !== null)),
    );
    const client = await this.getClient();
    if (!client) {
      return defaultValue;
    }
    try {
      return await client.getValue(key, defaultValue, toFlagUser(user));
    } catch (err) {
      console.error(`Feature flag "${key}" could not be read:`, err);
      return defaultValue;
    }
  }

  /** The flag's value now, and again whenever the flag configuration changes. */
  getValue$<T extends FlagValue>(key: FlagKey, defaultValue: T): Observable<T> {
    return new Observable<T>((subscriber) => {
      const changed$ = new Subject<void>();
      let stopListening: (() => void) | null = null;
      const evaluations = changed$
        .pipe(
          startWith(undefined),
          switchMap(() => from(this.getValue(key, defaultValue))),
        )
        .subscribe(subscriber);
      this.getClient().then((client) => {
        if (client && !subscriber.closed) {
          stopListening = client.onConfigChanged(() => changed$.next());
        }
      });
      return () => {
        evaluations.unsubscribe();
        stopListening?.();
      };
    });
  }

  private getClient(): Promise<FlagClient | null> {
    this.client ??= this.connect();
    return this.client;
  }

  private async connect(): Promise<FlagClient | null> {
    const sdkKey = this.config.appConfig?.configCatKey?.trim() ?? '';
    if (!SDK_KEY.test(sdkKey)) {
      return null;
    }
    const baseUrl = this.config.appConfig?.configCatBaseUrl?.trim() ?? '';
    try {
      return await (baseUrl ? this.createClient(sdkKey, baseUrl) : this.createClient(sdkKey));
    } catch (err) {
      console.error('The feature flag service could not be started:', err);
      return null;
    }
  }
}
