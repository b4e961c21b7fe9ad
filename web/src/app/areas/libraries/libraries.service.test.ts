import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../app.config';
import { AuthService } from '../../core/auth/auth.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { UserService } from '../../core/user/user.service';
import { HOST } from '../../host/host';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../testing/fake-host';
import { LibrariesService } from './libraries.service';

describe('LibrariesService: the initial library', () => {
  let host: FakeHost;
  let routes: Record<string, (req: SentRequest) => FakeResponse>;

  beforeEach(async () => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    routes = {
      [`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`]: () => ({
        status: 200,
        body: JSON.stringify({ sub: 'u-1', given_name: 'Ada', family_name: 'Lovelace' }),
      }),
    };
    host.respond = (req) => routes[`${req.method} ${req.url}`]?.(req) ?? { status: 404 };
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
  });

  afterEach(() => vi.restoreAllMocks());

  /** Signs in; the user service then requests the profile the library store waits for. */
  async function signIn(): Promise<void> {
    TestBed.inject(UserService);
    await firstValueFrom(TestBed.inject(AuthService).getToken$());
    await flush(50);
  }

  it('resolves to the id of the library the user owns, creating nothing', async () => {
    routes[`GET ${TEST_CONFIG.api.library}/libraries`] = () => ({
      status: 200,
      body: JSON.stringify([
        { id: 'shared', owner: { id: 'u-2' } },
        { id: 'own', owner: { id: 'u-1' } },
      ]),
    });
    await signIn();

    expect(await firstValueFrom(TestBed.inject(LibrariesService).ensureInitialLibrary$())).toBe(
      'own',
    );
    expect(host.requests.filter((r) => r.method === 'POST')).toEqual([]);
  });

  it('creates "<first name>\'s Library" for a first-time user', async () => {
    routes[`GET ${TEST_CONFIG.api.library}/libraries`] = () => ({ status: 200, body: '[]' });
    routes[`POST ${TEST_CONFIG.api.library}/libraries`] = () => ({
      status: 201,
      body: '{"id":"new-lib"}',
    });
    await signIn();

    expect(await firstValueFrom(TestBed.inject(LibrariesService).ensureInitialLibrary$())).toBe(
      'new-lib',
    );
    const post = host.requests.find((r) => r.method === 'POST')!;
    expect(JSON.parse(new TextDecoder().decode(post.body!))).toEqual({ name: "Ada's Library" });
  });

  it('resolves "" when the created library comes back without an id', async () => {
    routes[`GET ${TEST_CONFIG.api.library}/libraries`] = () => ({ status: 200, body: '[]' });
    routes[`POST ${TEST_CONFIG.api.library}/libraries`] = () => ({ status: 201, body: '{}' });
    await signIn();
    expect(await firstValueFrom(TestBed.inject(LibrariesService).ensureInitialLibrary$())).toBe('');
  });

  it('resolves "" when listing libraries fails', async () => {
    routes[`GET ${TEST_CONFIG.api.library}/libraries`] = () => ({ status: 503 });
    await signIn();
    expect(await firstValueFrom(TestBed.inject(LibrariesService).ensureInitialLibrary$())).toBe('');
  });

  it('resolves "" when the profile request fails, without asking for libraries', async () => {
    routes[`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`] = () => ({
      status: 500,
      body: 'down',
    });
    await signIn();
    expect(await firstValueFrom(TestBed.inject(LibrariesService).ensureInitialLibrary$())).toBe('');
    expect(host.requests.some((r) => r.url.startsWith(TEST_CONFIG.api.library))).toBe(false);
  });
});
