import { EnvironmentInjector, runInInjectionContext } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ActivatedRouteSnapshot, RouterStateSnapshot, convertToParamMap } from '@angular/router';
import { Observable, firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { STORE_KEYS } from '../../core/storage/local-store.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide, json } from '../../testing/scripted-far-side';
import {
  librariesHomeResolver,
  libraryResolver,
  settingsResolver,
  showTourResolver,
} from './library.resolvers';

describe('library resolvers', () => {
  let far: ScriptedFarSide;
  let answers: Record<string, () => ReturnType<typeof json>>;

  beforeEach(() => {
    localStorage.clear();
    far = new ScriptedFarSide();
    answers = {};
    far.auto = (url) => answers[url.pathname]?.() ?? { status: 404 };
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  const route = (data: Record<string, unknown> = {}) =>
    ({
      paramMap: convertToParamMap({ libraryId: 'l1' }),
      data,
      parent: null,
    }) as unknown as ActivatedRouteSnapshot;
  const run = <T>(
    resolver: (r: ActivatedRouteSnapshot, s: RouterStateSnapshot) => unknown,
    r = route(),
  ) =>
    runInInjectionContext(TestBed.inject(EnvironmentInjector), () =>
      firstValueFrom(resolver(r, {} as RouterStateSnapshot) as Observable<T>),
    );

  it('a failed request opens the page with an error state, the toast shown once', async () => {
    answers['/libraries/l1'] = () => ({ status: 500 });
    expect(await run(libraryResolver)).toEqual({ ok: false });
    await flush();
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .filter((t) => t.type === 'alert'),
    ).toHaveLength(1);
    answers['/libraries/l1'] = () => json({ id: 'l1', name: 'L', owner: { id: 'u' } });
    expect(await run(libraryResolver)).toMatchObject({ ok: true, value: { id: 'l1' } });
  });

  it.each<[string, string[], string[], boolean]>([
    [
      'both permissions',
      ['libraryuser.read', 'invitation.read'],
      ['/libraries/l1/users', '/libraries/l1/invitations'],
      true,
    ],
    ['members only', ['libraryuser.read'], ['/libraries/l1/users'], true],
    ['neither', ['upload'], [], false],
  ])('settings with %s ask only for what may be read', async (_, permissions, asked, tab) => {
    answers['/libraries/l1/users'] = () => json([{ id: 'u1', isOwner: true }]);
    answers['/libraries/l1/invitations'] = () =>
      json({ pendingInvitations: [], availableInvitations: 3 });
    const parent = route({ library: { ok: true, value: { id: 'l1', permissions } } });
    const child = { ...route(), parent } as unknown as ActivatedRouteSnapshot;
    const result = await run<{
      ok: true;
      value: { allowedCollaboratorsTab: boolean; users: unknown[]; invitations: unknown };
    }>(settingsResolver, child);
    expect(far.host.requests.map((r) => new URL(r.url).pathname)).toEqual(asked);
    expect(result.value.allowedCollaboratorsTab).toBe(tab);
    expect(result.value.invitations === null).toBe(!permissions.includes('invitation.read'));
  });

  it('the start page opens on the libraries and invitations; without the libraries, in its error state', async () => {
    answers['/libraries'] = () => json([{ id: 'l1', name: 'L', owner: { id: 'u' } }]);
    answers['/invitations'] = () => ({ status: 503 });
    const home = await run<{
      ok: boolean;
      value?: { libraries: unknown[]; invitations: unknown[] };
    }>(librariesHomeResolver);
    expect(home).toEqual({
      ok: true,
      value: { libraries: [expect.objectContaining({ id: 'l1' })], invitations: [] },
    });
    answers['/libraries'] = () => ({ status: 500 });
    answers['/invitations'] = () => json([]);
    expect(await run(librariesHomeResolver)).toEqual({ ok: false });
  });

  it('the tour is offered until it has ended once', () => {
    const offer = () =>
      runInInjectionContext(TestBed.inject(EnvironmentInjector), () =>
        showTourResolver(route(), {} as RouterStateSnapshot),
      );
    expect(offer()).toBe(true);
    localStorage.setItem(STORE_KEYS.hideSpaceTour, 'true');
    expect(offer()).toBe(false);
  });
});
