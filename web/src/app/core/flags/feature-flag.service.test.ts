import { TestBed } from '@angular/core/testing';
import { Subject } from 'rxjs';
import { AppConfigService } from '../config/app-config.service';
import { CurrentUserSource } from '../telemetry/current-user';
import { FakeUserSource } from '../telemetry/testing';
import {
  FLAG_CLIENT_FACTORY,
  FeatureFlagService,
  FlagClient,
  FlagUser,
} from './feature-flag.service';

const KEY = 'AbCdEfGhIjKlMnOpQrStUv/0123456789abcdefghijkl';

class FakeFlagClient implements FlagClient {
  flags: Record<string, unknown> = {};
  users: FlagUser[] = [];
  readonly changed = new Subject<void>();
  async getValue<T>(key: string, defaultValue: T, user: FlagUser): Promise<T> {
    this.users.push(user);
    return key in this.flags ? (this.flags[key] as T) : defaultValue;
  }
  onConfigChanged(listener: () => void) {
    const sub = this.changed.subscribe(listener);
    return () => sub.unsubscribe();
  }
}

function setUp(
  configCatKey: string | undefined,
  factory: (key: string, baseUrl?: string) => Promise<FlagClient>,
  configCatBaseUrl?: string,
) {
  const users = new FakeUserSource();
  const createClient = vi.fn(factory);
  TestBed.configureTestingModule({
    providers: [
      { provide: CurrentUserSource, useValue: users },
      { provide: FLAG_CLIENT_FACTORY, useValue: createClient },
      { provide: AppConfigService, useValue: { appConfig: { configCatKey, configCatBaseUrl } } },
    ],
  });
  return { users, createClient, service: TestBed.inject(FeatureFlagService) };
}

describe('FeatureFlagService', () => {
  it('waits for a signed-in user, then evaluates for that user without e-mail', async () => {
    const client = new FakeFlagClient();
    client.flags['showProjectsV2'] = true;
    const { users, service, createClient } = setUp(KEY, async () => client);

    let value: boolean | undefined;
    service.getValue('showProjectsV2', false).then((v) => (value = v));
    await new Promise((r) => setTimeout(r, 0));
    expect(value).toBeUndefined();

    users.signIn('AB12-User', 'SE');
    await vi.waitFor(() => expect(value).toBe(true));
    expect(client.users).toEqual([{ identifier: 'ab12-user', country: 'SE' }]);
    expect(createClient).toHaveBeenCalledExactlyOnceWith(KEY);
  });

  it.each([
    ['no key', undefined],
    ['an empty key', ''],
    ['a malformed key', 'not-a-key'],
  ])('gives defaults without loading the SDK for %s', async (_label, key) => {
    const { users, service, createClient } = setUp(key, async () => new FakeFlagClient());
    users.signIn('u1');
    expect(await service.getValue('infoBannerMessage', 'fallback')).toBe('fallback');
    expect(createClient).not.toHaveBeenCalled();
  });

  it('gives defaults when the SDK cannot be loaded or a read fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = setUp(KEY, async () => {
      throw new Error('chunk failed');
    });
    broken.users.signIn('u1');
    expect(await broken.service.getValue('showInfoBanner', false)).toBe(false);

    TestBed.resetTestingModule();
    const failing = new FakeFlagClient();
    failing.getValue = () => Promise.reject(new Error('offline'));
    const { users, service } = setUp(KEY, async () => failing);
    users.signIn('u1');
    expect(await service.getValue('showInfoBanner', false)).toBe(false);
    errors.mockRestore();
  });

  it('re-evaluates the stream whenever the configuration changes, until unsubscribed', async () => {
    const client = new FakeFlagClient();
    const { users, service } = setUp(KEY, async () => client);
    users.signIn('u1');
    const values: string[] = [];
    const sub = service.getValue$('infoBannerMessage', '').subscribe((v) => values.push(v));
    await vi.waitFor(() => expect(values).toEqual(['']));

    client.flags['infoBannerMessage'] = 'Maintenance tonight';
    client.changed.next();
    await vi.waitFor(() => expect(values).toEqual(['', 'Maintenance tonight']));

    sub.unsubscribe();
    client.changed.next();
    await new Promise((r) => setTimeout(r, 0));
    expect(values).toHaveLength(2);
    expect(client.changed.observed).toBe(false);
  });

  it('hands the configured flag service address, trimmed, to the client', async () => {
    const { users, service, createClient } = setUp(
      KEY,
      async () => new FakeFlagClient(),
      ' http://127.0.0.1:4510 ',
    );
    users.signIn('u1');
    await service.getValue('showProjectsV2', false);
    expect(createClient).toHaveBeenCalledExactlyOnceWith(KEY, 'http://127.0.0.1:4510');
  });

  it('with the real SDK and a flag service address, reads the flags from there and follows a change', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // The configuration as the local build's flag service answers it.
    let showProjects = true;
    const configJson = () =>
      JSON.stringify({
        p: { u: 'http://127.0.0.1:4510', r: 0, s: 'local-fake-salt' },
        f: {
          showProjectsV2: { t: 0, v: { b: showProjects }, i: `p-${showProjects}` },
          showAddToLibraryButton: { t: 0, v: { b: true }, i: 'a' },
        },
      });
    const asked: string[] = [];
    const open = vi.spyOn(XMLHttpRequest.prototype, 'open').mockImplementation(function (
      this: XMLHttpRequest,
      _method: string,
      url: string | URL,
    ) {
      asked.push(String(url));
    });
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(function (
      this: XMLHttpRequest,
    ) {
      const body = configJson();
      setTimeout(() => {
        Object.defineProperties(this, {
          readyState: { value: 4 },
          status: { value: 200 },
          statusText: { value: 'OK' },
          responseText: { value: body },
        });
        this.getResponseHeader = (name: string) =>
          name === 'ETag' ? `"${body.length}-${showProjects}"` : null;
        this.onreadystatechange?.(new Event('readystatechange'));
      }, 0);
    });
    try {
      const users = new FakeUserSource();
      TestBed.configureTestingModule({
        providers: [
          { provide: CurrentUserSource, useValue: users },
          {
            provide: AppConfigService,
            useValue: {
              appConfig: { configCatKey: KEY, configCatBaseUrl: 'http://127.0.0.1:4510' },
            },
          },
        ],
      });
      users.signIn('u1');
      const service = TestBed.inject(FeatureFlagService);
      expect(await service.getValue('showAddToLibraryButton', false)).toBe(true);
      expect(asked[0]).toMatch(
        new RegExp(`^http://127\\.0\\.0\\.1:4510/configuration-files/${KEY}/config_v6\\.json\\?`),
      );

      const values: boolean[] = [];
      const sub = service.getValue$('showProjectsV2', false).subscribe((v) => values.push(v));
      await vi.waitFor(() => expect(values).toEqual([true]));
      showProjects = false;
      const configcat = await import('configcat-js');
      await configcat.getClient(KEY).forceRefreshAsync();
      await vi.waitFor(() => expect(values).toEqual([true, false]));
      sub.unsubscribe();
    } finally {
      const configcat = await import('configcat-js');
      configcat.disposeAllClients();
      // The SDK keeps the last configuration in local storage.
      localStorage.clear();
      open.mockRestore();
      send.mockRestore();
      warn.mockRestore();
    }
  });

  it('with the real SDK and no reachable service, falls back to the default', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    // Every request fails at once, as on a machine without network.
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(function (
      this: XMLHttpRequest,
    ) {
      setTimeout(() => this.dispatchEvent(new ProgressEvent('error')), 0);
    });
    try {
      const users = new FakeUserSource();
      TestBed.configureTestingModule({
        providers: [
          { provide: CurrentUserSource, useValue: users },
          { provide: AppConfigService, useValue: { appConfig: { configCatKey: KEY } } },
        ],
      });
      users.signIn('u1');
      const started = Date.now();
      expect(await TestBed.inject(FeatureFlagService).getValue('showProjectsV2', false)).toBe(
        false,
      );
      expect(Date.now() - started).toBeLessThan(5000);
      expect(send).toHaveBeenCalled(); // the SDK really tried the service
    } finally {
      const configcat = await import('configcat-js');
      configcat.disposeAllClients();
      send.mockRestore();
      warn.mockRestore();
      errors.mockRestore();
    }
  });
});
