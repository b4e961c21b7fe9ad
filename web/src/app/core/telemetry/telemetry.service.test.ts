import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { provideRouter, Router } from '@angular/router';
import { Component } from '@angular/core';
import { AppConfigService } from '../config/app-config.service';
import { HOST } from '../../host/host';
import { AppInsightsService } from './app-insights.service';
import { CurrentUserSource } from './current-user';
import {
  NavigationButtonClickedEvent,
  OnboardingClosedEvent,
  RevitActiveDocumentChangedEvent,
} from './telemetry-event';
import { TelemetryService } from './telemetry.service';
import { FakeUserSource, fakeHost } from './testing';

@Component({ template: '' })
class Blank {}

function setUp(sessionId: string | null = 'session-1') {
  const users = new FakeUserSource();
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      provideRouter([{ path: 'app/discover', component: Blank }]),
      { provide: HOST, useValue: fakeHost() },
      { provide: CurrentUserSource, useValue: users },
      { provide: AppInsightsService, useValue: { getSessionId: () => sessionId } },
    ],
  });
  TestBed.inject(AppConfigService).appConfig = {
    api: { telemetry: 'https://telemetry.example.test/' },
  } as AppConfigService['appConfig'];
  return {
    users,
    service: TestBed.inject(TelemetryService),
    http: TestBed.inject(HttpTestingController),
    router: TestBed.inject(Router),
  };
}

describe('TelemetryService', () => {
  it('posts one record whose payload keys come in the fixed order', async () => {
    const { users, service, http, router } = setUp();
    await router.navigateByUrl('/app/discover?q=door');
    users.signIn('User-7');

    service.send(new RevitActiveDocumentChangedEvent('inst-1', null));

    const req = http.expectOne('https://telemetry.example.test/telemetry');
    expect(req.request.method).toBe('POST');
    expect(req.request.body.type).toBe('Revit_Active_Document_Changed');
    const payload = JSON.parse(req.request.body.payload);
    expect(Object.keys(payload)).toEqual([
      'url',
      'session_id',
      'user_id',
      'eventtimestamp',
      'eventName',
      'revit_instance_id',
      'document_name',
    ]);
    expect(payload).toMatchObject({
      url: '/app/discover?q=door',
      session_id: 'session-1',
      user_id: 'User-7',
      eventName: 'Revit_Active_Document_Changed',
      document_name: null,
    });
    expect(payload.eventtimestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    http.verify();
  });

  it('writes the time as UTC with milliseconds and nests structured fields', () => {
    const { service } = setUp();
    const record = service.buildRecord(
      new OnboardingClosedEvent('welcome', 2),
      'u',
      new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)),
    );
    const payload = JSON.parse(record.payload);
    expect(payload.eventtimestamp).toBe('2024-01-02T03:04:05.006Z');
    expect(payload.step).toEqual({ step_id: 'welcome', step_index: 2 });
  });

  it('reports the all-zero session id while App Insights has none', () => {
    const { service } = setUp(null);
    const payload = JSON.parse(
      service.buildRecord(new NavigationButtonClickedEvent('back'), 'u', new Date()).payload,
    );
    expect(payload.session_id).toBe('00000000-0000-0000-0000-000000000000');
  });

  it('drops events while nobody is signed in, and does not send them later', () => {
    const { users, service, http } = setUp();
    service.send(new NavigationButtonClickedEvent('back'));
    users.signIn('u1');
    http.expectNone(() => true);
    service.send(new NavigationButtonClickedEvent('forward'));
    const req = http.expectOne(() => true);
    expect(JSON.parse(req.request.body.payload).navigation_button_type).toBe('forward');
  });

  it('swallows a failed post', () => {
    const { users, service, http } = setUp();
    users.signIn('u1');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    service.send(new NavigationButtonClickedEvent('back'));
    http.expectOne(() => true).flush('boom', { status: 500, statusText: 'Server Error' });
    http.verify();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
