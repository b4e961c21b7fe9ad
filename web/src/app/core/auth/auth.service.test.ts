import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../app.config';
import { AppConfigService } from '../config/app-config.service';
import { HOST } from '../../host/host';
import { AppInsightsService } from '../telemetry/app-insights.service';
import { FakeHost, TEST_CONFIG, flush, tokenText } from '../../testing/fake-host';
import { AuthService } from './auth.service';

describe('AuthService', () => {
  let host: FakeHost;
  let auth: AuthService;
  let navigate: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    host = new FakeHost();
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    auth = TestBed.inject(AuthService);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  /** Holds a token that expires `ms` from now, fetched through the host. */
  async function hold(ms: number, accessToken = 'old'): Promise<void> {
    host.handlers['get_token'] = () => tokenText(ms, accessToken);
    await firstValueFrom(auth.getToken$());
    host.calls.length = 0;
  }

  describe('validity margin of 300,000 ms', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    });

    it('fetches anew when the token expires within 299,999 ms', async () => {
      await hold(299_999);
      host.handlers['get_token'] = () => tokenText(3_600_000, 'fresh');

      expect(await firstValueFrom(auth.getToken$())).toBe('fresh');
      expect(host.callsOf('get_token')).toHaveLength(1);
    });

    it('hands out a token valid for 300,001 ms without a call', async () => {
      await hold(300_001);

      expect(await firstValueFrom(auth.getToken$())).toBe('old');
      expect(host.calls).toEqual([]);
    });
  });

  it('makes one get_token call for three waiting consumers, and all get the same token', async () => {
    let release!: (text: string) => void;
    host.handlers['get_token'] = () => new Promise<string>((r) => (release = r));

    const all = Promise.all([1, 2, 3].map(() => firstValueFrom(auth.getToken$())));
    await flush();
    expect(auth.isFetchingToken).toBe(true);
    release(tokenText(3_600_000, 'shared'));

    expect(await all).toEqual(['shared', 'shared', 'shared']);
    expect(host.callsOf('get_token')).toHaveLength(1);
  });

  const noTokenCases: [string, () => unknown][] = [
    ['get_token rejects', () => Promise.reject('Failed to fetch token: no refresh token')],
    ['the text is the JSON literal null', () => 'null'],
    [
      'the object lacks access_token',
      () => JSON.stringify({ expiration_time: Date.now() + 3_600_000 }),
    ],
    ['the text is not JSON', () => '{"access_token'],
  ];
  for (const [name, answer] of noTokenCases) {
    it(`counts as no token when ${name}: error, sign-in page, initialized`, async () => {
      host.handlers['get_token'] = answer;
      expect(auth.initialized()).toBe(false);

      await expect(firstValueFrom(auth.getToken$())).rejects.toThrow('No token available');

      expect(navigate).toHaveBeenCalledWith(['login'], { replaceUrl: true });
      expect(auth.initialized()).toBe(true);
      expect(auth.isLoggedIn()).toBe(false);
    });
  }

  it('after a failed refresh still hands out the expired token it holds', async () => {
    await hold(1000, 'expired');
    host.handlers['get_token'] = () => Promise.reject('Failed to fetch token: offline');

    expect(await firstValueFrom(auth.getToken$())).toBe('expired');
    expect(navigate).toHaveBeenCalledWith(['login'], { replaceUrl: true });
  });

  it('login: new telemetry session, token held, landing page, focus 100 ms after', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const newSession = vi.spyOn(TestBed.inject(AppInsightsService), 'startNewSession');
    host.handlers['login'] = () => tokenText(3_600_000, 'signed-in');

    await auth.login();

    expect(newSession).toHaveBeenCalledOnce();
    expect(navigate).toHaveBeenCalledWith([''], { replaceUrl: true });
    expect(auth.hasValidToken()).toBe(true);
    vi.advanceTimersByTime(99);
    expect(host.callsOf('plugin:window|set_focus')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(host.callsOf('plugin:window|set_focus')).toHaveLength(1);
  });

  it('a failed logout keeps the user signed in; a successful one signs out', async () => {
    await hold(3_600_000);
    host.handlers['logout'] = () => Promise.reject('Failed to delete refresh token: busy');

    await auth.logout();
    expect(auth.hasValidToken()).toBe(true);

    host.handlers['logout'] = () => null;
    await auth.logout();
    expect(auth.isLoggedIn()).toBe(false);
    expect(navigate).toHaveBeenCalledWith(['login'], { replaceUrl: true });
  });
});
