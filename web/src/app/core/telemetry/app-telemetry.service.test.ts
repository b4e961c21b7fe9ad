import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideRouter, Router } from '@angular/router';
import { Subject, firstValueFrom } from 'rxjs';
import { HOST } from '../../host/host';
import { AppTelemetryService, MAIN_WINDOW_RESIZE, WindowSize } from './app-telemetry.service';
import { CurrentUserSource } from './current-user';
import { TelemetryEvent } from './telemetry-event';
import { TelemetryService } from './telemetry.service';
import { FakeUserSource, fakeHost } from './testing';

@Component({ template: '' })
class Blank {}

const PLATFORM = {
  'plugin:app|version': '0.8.8',
  'plugin:os|os_type': 'linux',
  'plugin:os|version': '6.1.0',
  'plugin:os|locale': 'sv-SE',
};

function setUp(answers: Record<string, unknown> = PLATFORM) {
  const users = new FakeUserSource();
  const resize$ = new Subject<WindowSize | null>();
  const sent: TelemetryEvent[] = [];
  TestBed.configureTestingModule({
    providers: [
      provideRouter([{ path: '**', component: Blank }]),
      { provide: HOST, useValue: fakeHost(answers) },
      { provide: CurrentUserSource, useValue: users },
      { provide: MAIN_WINDOW_RESIZE, useValue: resize$ },
      { provide: TelemetryService, useValue: { send: (e: TelemetryEvent) => sent.push(e) } },
    ],
  });
  const service = TestBed.inject(AppTelemetryService);
  service.init();
  const names = () => sent.map((e) => e.eventName);
  return { users, resize$, sent, names, service, router: TestBed.inject(Router) };
}

/** Lets the platform reads (promises) settle. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('AppTelemetryService', () => {
  it('sends Page_Viewed after each completed navigation only', async () => {
    const { router, names } = setUp();
    await router.navigateByUrl('/a');
    await router.navigateByUrl('/b');
    await router.navigateByUrl('/b'); // same URL: ignored by the router, no navigation
    expect(names()).toEqual(['Page_Viewed', 'Page_Viewed']);
  });

  it('starts a session for every sign-in, not for a profile refresh', async () => {
    const { users, sent, names } = setUp();
    users.signIn('u1');
    await settle();
    users.signIn('u1'); // refreshed profile, same user
    await settle();
    users.signOut();
    users.signIn('u1'); // same user again after signing out
    await settle();
    users.signIn('u2');
    await settle();
    expect(names()).toEqual(['Session_Started', 'Session_Started', 'Session_Started']);
    expect({ ...sent[0] }).toEqual({
      eventName: 'Session_Started',
      app_version: '0.8.8',
      os_type: 'linux',
      os_version: '6.1.0',
      os_locale: 'sv-SE',
    });
  });

  it('still starts the session when the shell cannot tell a platform value', async () => {
    const { users, sent } = setUp({ 'plugin:app|version': '0.8.8' });
    users.signIn('u1');
    await settle();
    expect(sent[0]).toMatchObject({
      app_version: '0.8.8',
      os_type: null,
      os_version: null,
      os_locale: null,
    });
  });

  describe('window size', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('reports the last size once the window has been still for 5 s', () => {
      const { resize$, sent } = setUp();
      resize$.next(null);
      [800, 900, 1000, 1100].forEach((w, i) => {
        resize$.next({ width: w, height: 600 + i });
        vi.advanceTimersByTime(1000);
      });
      vi.advanceTimersByTime(3999);
      expect(sent).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(sent.map((e) => ({ ...e }))).toEqual([
        { eventName: 'Window_Resized', width_px: 1100, height_px: 603 },
      ]);
    });

    it('stops watching when stopped', () => {
      const { resize$, sent, service } = setUp();
      resize$.next({ width: 1, height: 1 });
      service.stop();
      vi.advanceTimersByTime(10_000);
      expect(sent).toEqual([]);
    });
  });

  it('measures the main window in physical pixels by default', async () => {
    TestBed.configureTestingModule({});
    const resize$ = TestBed.inject(MAIN_WINDOW_RESIZE);
    const ratio = vi.spyOn(window, 'devicePixelRatio', 'get').mockReturnValue(1.5);
    const next = firstValueFrom(resize$);
    window.dispatchEvent(new Event('resize'));
    expect(await next).toEqual({
      width: Math.round(window.innerWidth * 1.5),
      height: Math.round(window.innerHeight * 1.5),
    });
    ratio.mockRestore();
  });

  it('sends Onboarding_Closed with the step nested', () => {
    const { service, sent } = setUp();
    service.onBoardingClosed('library', 3);
    expect({ ...sent[0] }).toEqual({
      eventName: 'Onboarding_Closed',
      step: { step_id: 'library', step_index: 3 },
    });
  });
});
