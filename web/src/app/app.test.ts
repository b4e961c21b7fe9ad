import { ErrorHandler } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom, of } from 'rxjs';
import { App } from './app';
import { appProviders } from './app.config';
import { AuthService } from './core/auth/auth.service';
import { NativeBridgeService } from './core/bridge/native-bridge.service';
import { AppConfigService } from './core/config/app-config.service';
import { FeatureFlagService } from './core/flags/feature-flag.service';
import { HOST, HostUpdate } from './host/host';
import { AppInsightsService } from './core/telemetry/app-insights.service';
import { FakeHost, TEST_CONFIG, flush, tokenText } from './testing/fake-host';

const USERINFO = {
  sub: 'u-1',
  given_name: 'Ada',
  family_name: 'L',
  occupation: '',
  picture: '',
  company: '',
};

describe('App', () => {
  let host: FakeHost;
  let flags: Record<string, unknown>;
  let insights: AppInsightsService;
  let fixture: ComponentFixture<App>;

  beforeEach(async () => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => false;
    host.handlers['plugin:window|is_maximized'] = () => false;
    host.respond = (req) => {
      if (req.url.endsWith('/connect/userinfo'))
        return { status: 200, body: JSON.stringify(USERINFO) };
      if (req.url.endsWith('/libraries'))
        return { status: 200, body: '[{"id":"own","owner":{"id":"u-1"}}]' };
      return { status: 404 };
    };
    flags = {};
    TestBed.configureTestingModule({
      providers: [
        ...appProviders,
        { provide: HOST, useValue: host.asHost() },
        {
          provide: FeatureFlagService,
          useValue: {
            getValue: async (k: string, d: unknown) => flags[k] ?? d,
            getValue$: (k: string, d: unknown) => of(flags[k] ?? d),
          },
        },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = { ...TEST_CONFIG, beta: true };
    insights = TestBed.inject(AppInsightsService);
    vi.spyOn(insights, 'start').mockResolvedValue();
    vi.spyOn(insights, 'setUserId').mockImplementation(() => undefined);
    vi.spyOn(insights, 'logException').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
  });

  afterEach(() => vi.restoreAllMocks());

  async function open(url: string): Promise<string> {
    fixture = TestBed.createComponent(App);
    fixture.detectChanges();
    const router = TestBed.inject(Router);
    await router.navigateByUrl(url);
    for (let i = 0; i < 5; i++) {
      await fixture.whenStable();
      await flush();
    }
    fixture.detectChanges();
    return router.url;
  }

  const el = () => fixture.nativeElement as HTMLElement;

  describe('route table (signed in)', () => {
    const table: [string, string][] = [
      ['/', '/app/discover'],
      ['/index.html', '/app/discover'],
      ['/app', '/app/discover'],
      ['/discover', '/app/discover'],
      ['/discover/products', '/app/discover/products'],
      ['/libraries', '/app/libraries'],
      ['/projects', '/app/projects'],
      ['/login', '/login'],
    ];
    for (const [from, to] of table) {
      it(`${from} -> ${to}`, async () => {
        expect(await open(from)).toBe(to);
      });
    }

    it('starts on Projects when the flag "showProjectsV2" is on', async () => {
      flags['showProjectsV2'] = true;
      expect(await open('/')).toBe('/app/projects');
      expect(el().querySelector('projects-home')).not.toBeNull();
    });

    it('opens the area with flag defaults when the profile request fails', async () => {
      flags['showProjectsV2'] = true;
      host.respond = () => ({ status: 500, body: 'down' });
      expect(await open('/')).toBe('/app/discover');
    });
  });

  it('shows the sign-in page for an unknown path without touching the token', async () => {
    expect(await open('/foo')).toBe('/foo');
    expect(el().querySelector('app-login')).not.toBeNull();
    expect(host.callsOf('get_token')).toEqual([]);
    expect(host.callsOf('show_app')).toHaveLength(1);
  });

  it('without a stored sign-in shows the sign-in page and calls show_app once', async () => {
    host.handlers['get_token'] = () => Promise.reject('Failed to fetch token: no refresh token');

    expect(await open('/')).toBe('/login');
    expect(el().querySelector('app-login h1')?.textContent?.trim()).toBe('Welcome to Design App');

    await TestBed.inject(Router).navigateByUrl('/discover');
    await flush();
    expect(host.callsOf('show_app')).toHaveLength(1);
  });

  it('calls show_app only after the first token fetch has settled', async () => {
    let release: ((t: string) => void) | undefined;
    host.handlers['get_token'] = () => new Promise<string>((r) => (release = r));
    fixture = TestBed.createComponent(App);
    fixture.detectChanges();
    void TestBed.inject(Router).navigateByUrl('/');
    // Let the navigation reach the guard, which asks for the token.
    for (let i = 0; i < 20 && !release; i++) {
      await new Promise((r) => setTimeout(r));
    }
    await flush(50);
    expect(host.callsOf('get_token')).toHaveLength(1);
    expect(host.callsOf('show_app')).toHaveLength(0);

    release!(tokenText(3_600_000));
    await fixture.whenStable();
    expect(host.callsOf('show_app')).toHaveLength(1);
  });

  it('logs a failed show_app instead of letting it escape as an unhandled rejection', async () => {
    host.handlers['show_app'] = () => Promise.reject('window gone');
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);

    await open('/');
    await new Promise((r) => setTimeout(r));
    process.off('unhandledRejection', unhandled);

    expect(console.error).toHaveBeenCalledWith('error calling show_app', 'window gone');
    expect(unhandled).not.toHaveBeenCalled();
  });

  it('login page buttons call login and register', async () => {
    host.handlers['get_token'] = () => Promise.reject('none');
    const auth = TestBed.inject(AuthService);
    const login = vi.spyOn(auth, 'login').mockResolvedValue();
    const register = vi.spyOn(auth, 'register').mockResolvedValue();
    await open('/login');

    (el().querySelector('[data-test="log-in"]') as HTMLButtonElement).click();
    (el().querySelector('[data-test="register"]') as HTMLButtonElement).click();

    expect(login).toHaveBeenCalledOnce();
    expect(register).toHaveBeenCalledOnce();
  });

  it('starts App Insights with the key once the window is shown, and follows the signed-in user id', async () => {
    host.handlers['logout'] = () => null;
    let shown: ((v: null) => void) | undefined;
    host.handlers['show_app'] = () => new Promise<null>((r) => (shown = r));
    await open('/');
    await new Promise((r) => setTimeout(r, 600));
    // The first page never waits behind the telemetry SDK.
    expect(shown).toBeDefined();
    expect(insights.start).not.toHaveBeenCalled();

    shown!(null);
    await vi.waitFor(() => expect(insights.start).toHaveBeenCalledWith('ikey-test'));
    expect(insights.setUserId).toHaveBeenLastCalledWith('u-1');

    await TestBed.inject(AuthService).logout();
    expect(insights.setUserId).toHaveBeenLastCalledWith('');
  });

  it('shows "(Beta)" in the title bar, whose bar, logo and title move the window', async () => {
    await open('/login');
    const bar = el().querySelector('app-title-bar')!;
    const title = bar.querySelector('.title')!;
    expect(title.textContent?.trim()).toBe('Design App (Beta)');
    for (const part of [bar, title, bar.querySelector('.logo')!]) {
      expect(part.hasAttribute('data-host-drag-region')).toBe(true);
    }
  });

  it('suppresses the context menu anywhere in the document', async () => {
    await open('/login');
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it('shows what the host answers later (an update, a failed command) without a change detection call', async () => {
    let answerCheck: ((u: HostUpdate) => void) | undefined;
    host.checkForUpdate = () => new Promise((r) => (answerCheck = r));
    await open('/login');
    const toastText = () => el().querySelector('orvel-toaster')?.textContent ?? '';
    expect(el().querySelector('app-updater')).toBeNull();

    answerCheck!({ version: '9.9.9', currentVersion: '0.8.8', downloadAndInstall: async () => {} });
    host.handlers['get_downloads_directory'] = () => Promise.reject('disk gone');
    await TestBed.inject(NativeBridgeService)
      .invokeAndLog('get_downloads_directory', {}, true)
      .catch(() => undefined);
    await fixture.whenStable();

    expect(el().querySelector('app-updater')).not.toBeNull();
    expect(toastText()).toContain('disk gone');
  });

  it('reports uncaught errors to the console and to telemetry', () => {
    const error = new Error('boom');
    TestBed.inject(ErrorHandler).handleError(error);
    expect(console.error).toHaveBeenCalledWith(error);
    expect(insights.logException).toHaveBeenCalledWith(error);
  });
});
