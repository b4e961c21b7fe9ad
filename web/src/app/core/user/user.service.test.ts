import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../app.config';
import { AuthService } from '../auth/auth.service';
import { AppConfigService } from '../config/app-config.service';
import { HOST } from '../../host/host';
import { LocalStoreService } from '../storage/local-store.service';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../testing/fake-host';
import { UserService } from './user.service';

const USERINFO = {
  sub: 'u-1',
  given_name: 'Ada',
  family_name: 'Lovelace',
  occupation: 'Architect',
  picture: 'https://img.test/a.png',
  company: 'Analytical',
};

describe('UserService', () => {
  let host: FakeHost;
  let routes: Record<string, (req: SentRequest) => FakeResponse>;
  // The real store over the page's local storage.
  const stored = {
    get: (k: string) => localStorage.getItem(k) ?? undefined,
    set: (k: string, v: string) => localStorage.setItem(k, v),
    has: (k: string) => localStorage.getItem(k) !== null,
  };

  beforeEach(async () => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    routes = {
      [`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`]: () => ({
        status: 200,
        body: JSON.stringify(USERINFO),
      }),
    };
    host.respond = (req) => routes[`${req.method} ${req.url}`]?.(req) ?? { status: 404 };
    localStorage.clear();
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  async function signIn(): Promise<UserService> {
    const users = TestBed.inject(UserService);
    await firstValueFrom(TestBed.inject(AuthService).getToken$());
    await flush(50);
    return users;
  }

  it('maps userinfo to the profile and stores the country as project location in upper case', async () => {
    routes[`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`] = () => ({
      status: 200,
      body: JSON.stringify({ ...USERINFO, address: { country_code: 'se' } }),
    });
    const users = await signIn();

    expect(users.getUser()).toEqual({
      userId: 'u-1',
      firstName: 'Ada',
      lastName: 'Lovelace',
      occupation: 'Architect',
      profileImageUrl: 'https://img.test/a.png',
      company: 'Analytical',
      countryIso: 'se',
    });
    expect(stored.get('project-location-iso')).toBe('SE');
  });

  it('keeps an already stored project location', async () => {
    stored.set('project-location-iso', 'DK');
    routes[`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`] = () => ({
      status: 200,
      body: JSON.stringify({ ...USERINFO, address: { country_code: 'se' } }),
    });
    await signIn();
    expect(stored.get('project-location-iso')).toBe('DK');
  });

  it('treats an empty stored location as none and tells watchers of the location', async () => {
    stored.set('project-location-iso', '');
    routes[`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`] = () => ({
      status: 200,
      body: JSON.stringify({ ...USERINFO, address: { country_code: 'no' } }),
    });
    const location = TestBed.inject(LocalStoreService).projectLocation;
    expect(location()).toBeNull();
    await signIn();
    expect(stored.get('project-location-iso')).toBe('NO');
    expect(location()).toBe('NO');
  });

  it('gives a profile without countryIso when address is absent, and stores no location', async () => {
    const users = await signIn();
    expect(users.getUser()).not.toHaveProperty('countryIso');
    expect(stored.has('project-location-iso')).toBe(false);
  });

  it('settles with no profile when userinfo fails', async () => {
    routes[`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`] = () => ({
      status: 500,
      body: 'down',
    });
    const users = await signIn();

    expect(users.getUser()).toBeNull();
    expect(await firstValueFrom(users.settledProfile$())).toBeNull();
  });
});
