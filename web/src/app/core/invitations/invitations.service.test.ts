import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { BehaviorSubject } from 'rxjs';
import { HOST } from '../../host/host';
import { FakeHost, TEST_CONFIG } from '../../testing/fake-host';
import { AppConfigService } from '../config/app-config.service';
import { UserProfile, UserService } from '../user/user.service';
import {
  INVITATIONS_INTERVAL_MS,
  InvitationsService,
  LibraryInvitation,
} from './invitations.service';

@Component({ template: '' })
class Blank {}

const invitation = (id: string): LibraryInvitation => ({
  id,
  libraryName: 'Shared',
  owner: { firstName: 'Grace', lastName: 'H' },
  thumbnailImages: [],
});
const user = (userId: string) => ({ userId }) as UserProfile;

describe('InvitationsService', () => {
  let http: HttpTestingController;
  let router: Router;
  let users: BehaviorSubject<UserProfile | null>;
  const url = `${TEST_CONFIG.api.library}/invitations`;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    users = new BehaviorSubject<UserProfile | null>(user('u-1'));
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(),
        provideHttpClientTesting(),
        provideTranslateService({ lang: 'en' }),
        provideRouter([
          { path: 'app/:page', component: Blank },
          { path: 'login', component: Blank },
        ]),
        { provide: UserService, useValue: { user$: users } },
        { provide: HOST, useValue: new FakeHost().asHost() },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    http = TestBed.inject(HttpTestingController);
    router = TestBed.inject(Router);
    TestBed.inject(InvitationsService);
  });

  afterEach(() => vi.useRealTimers());

  it('loads after navigations in the signed-in area, at most once per 10 minutes', async () => {
    await router.navigateByUrl('/login');
    http.expectNone(url);
    await router.navigateByUrl('/app/discover');
    http.expectOne(url).flush([invitation('i-1')]);
    expect(TestBed.inject(InvitationsService).invitations()).toEqual([invitation('i-1')]);
    vi.setSystemTime(Date.now() + INVITATIONS_INTERVAL_MS - 1);
    await router.navigateByUrl('/app/libraries');
    http.expectNone(url);
    vi.setSystemTime(Date.now() + 1);
    await router.navigateByUrl('/app/projects');
    http.expectOne(url).flush(null);
    // A null answer keeps the list.
    expect(TestBed.inject(InvitationsService).invitations()).toHaveLength(1);
  });

  it('forgets the list, the throttle and a pending answer when the user changes', async () => {
    const service = TestBed.inject(InvitationsService);
    await router.navigateByUrl('/app/discover');
    http.expectOne(url).flush([invitation('i-1')]);
    await router.navigateByUrl('/app/libraries');
    http.expectNone(url);

    users.next(null);
    expect(service.invitations()).toEqual([]);
    users.next(user('u-2'));
    await router.navigateByUrl('/app/discover');
    const pending = http.expectOne(url);
    users.next(user('u-3'));
    expect(pending.cancelled).toBe(true);
    await router.navigateByUrl('/app/libraries');
    http.expectOne(url).flush([invitation('i-3')]);
    expect(service.invitations()).toEqual([invitation('i-3')]);
  });

  it.each(['accept', 'decline'] as const)(
    '%s posts to the invitation, then reloads the list; a failure reloads nothing',
    async (choice) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const service = TestBed.inject(InvitationsService);
      const act = (id: string) =>
        choice === 'accept' ? service.acceptInvitation(id) : service.declineInvitation(id);
      let done = false;
      act('i 1').subscribe(() => (done = true));
      const post = http.expectOne(`${url}/i%201/${choice}`);
      expect(post.request.method).toBe('POST');
      post.flush(null);
      expect(done).toBe(false); // not before the list is fresh
      http.expectOne(url).flush([invitation('i-2')]);
      expect(done).toBe(true);
      expect(service.invitations()).toEqual([invitation('i-2')]);

      let failed = false;
      act('i-2').subscribe({ error: () => (failed = true) });
      http
        .expectOne(`${url}/i-2/${choice}`)
        .flush('gone', { status: 404, statusText: 'Not Found' });
      http.expectNone(url);
      expect(failed).toBe(true);
      expect(service.invitations()).toEqual([invitation('i-2')]);
    },
  );
});
