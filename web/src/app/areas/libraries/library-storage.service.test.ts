import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../app.config';
import { AuthService } from '../../core/auth/auth.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { LibraryStorageSource } from '../../core/library-storage/library-storage-source';
import { STORE_KEYS } from '../../core/storage/local-store.service';
import { UserService } from '../../core/user/user.service';
import { HOST } from '../../host/host';
import { FakeResponse, TEST_CONFIG, flush } from '../../testing/fake-host';
import { ScriptedFarSide, json } from '../../testing/scripted-far-side';
import { LibrariesService } from './libraries.service';
import { LibraryStorageService } from './library-storage.service';

const LIB = TEST_CONFIG.api.library;

describe('the own library for the storage indicator and Discover', () => {
  let far: ScriptedFarSide;
  let routes: Record<string, () => FakeResponse>;
  let own: Record<string, unknown>;

  beforeEach(async () => {
    localStorage.clear();
    far = new ScriptedFarSide();
    own = {
      id: 'own',
      name: 'Ada <b>Library</b>',
      owner: { id: 'u-1' },
      percentageUsedSpace: 41.7,
      usedSpace: 417,
      totalSpace: 1000,
      hasAvailableSpace: true,
    };
    routes = {
      [`${TEST_CONFIG.api.accounts}/connect/userinfo`]: () =>
        json({ sub: 'u-1', given_name: 'Ada', family_name: 'Lovelace' }),
      [`${LIB}/libraries`]: () =>
        json([
          { id: 'shared', name: 'Shared', owner: { id: 'u-2' } },
          { id: 'own', name: 'Ada', owner: { id: 'u-1' } },
        ]),
      [`${LIB}/libraries/own`]: () => json(own),
    };
    far.auto = (url) => routes[url.href]?.() ?? { status: 404 };
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: far.host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  async function signIn(): Promise<void> {
    TestBed.inject(UserService);
    await firstValueFrom(TestBed.inject(AuthService).getToken$());
    await flush(80);
  }

  it('the app wires the real source: the own library, fetched by itself, floored', async () => {
    const source = TestBed.inject(LibraryStorageSource);
    expect(source).toBe(TestBed.inject(LibraryStorageService));
    await signIn();
    expect(source.storage()).toEqual({
      libraryId: 'own',
      libraryName: 'Ada <b>Library</b>',
      percentageUsedSpace: 41,
      usedSpace: 417,
      totalSpace: 1000,
      hasAvailableSpace: true,
    });
  });

  it('a member without an own library has none to show', async () => {
    routes[`${LIB}/libraries`] = () => json([{ id: 'shared', owner: { id: 'u-2' } }]);
    const source = TestBed.inject(LibraryStorageSource);
    await signIn();
    expect(source.storage()).toBeNull();
    expect(far.host.requests.some((r) => r.url.endsWith('/libraries/shared'))).toBe(false);
  });

  it('a file added from Discover reloads the libraries, marks the library (once) and refreshes the space', async () => {
    const source = TestBed.inject(LibraryStorageSource);
    await signIn();
    own = { ...own, hasAvailableSpace: false, percentageUsedSpace: 100 };
    source.fileAdded('own');
    source.fileAdded('own');
    await flush(80);
    expect(source.storage()?.hasAvailableSpace).toBe(false);
    expect(TestBed.inject(LibrariesService).librariesWithNewFile()).toEqual(['own']);
    expect(JSON.parse(localStorage.getItem(STORE_KEYS.spacesWithNewFiles)!)).toEqual(['own']);
    expect(far.host.requests.filter((r) => r.url === `${LIB}/libraries`)).toHaveLength(3);
  });

  it('a failed fetch keeps the space it knew', async () => {
    const source = TestBed.inject(LibraryStorageSource);
    await signIn();
    routes[`${LIB}/libraries/own`] = () => ({ status: 503 });
    await firstValueFrom(TestBed.inject(LibrariesService).getLibraries$());
    await flush(80);
    expect(source.storage()?.percentageUsedSpace).toBe(41);
  });
});

describe('LibrariesService', () => {
  let far: ScriptedFarSide;

  beforeEach(async () => {
    localStorage.clear();
    localStorage.setItem(STORE_KEYS.spacesWithNewFiles, '["a","b"]');
    far = new ScriptedFarSide();
    far.auto = (url) =>
      url.pathname.endsWith('/userinfo')
        ? json({ sub: 'u-1', given_name: 'Ada', family_name: 'L' })
        : undefined;
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: far.host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.inject(UserService);
    await firstValueFrom(TestBed.inject(AuthService).getToken$());
    await flush(80);
  });
  afterEach(() => vi.restoreAllMocks());

  it('an older list answer never replaces a newer one; a failed load keeps the list', async () => {
    const service = TestBed.inject(LibrariesService);
    await flush(); // loaded once the member is known
    const first = far.take('/libraries');
    service.getLibraries$().subscribe();
    await flush();
    const second = far.take('/libraries');
    second.answer(json([{ id: 'new', owner: { id: 'u-1' } }]));
    await flush(60);
    first.answer(json([{ id: 'old', owner: { id: 'u-1' } }]));
    await flush(60);
    expect(service.libraries().map((l) => l.id)).toEqual(['new']);
    expect(service.getMyLibrary()?.id).toBe('new');
    service.getLibraries$().subscribe();
    await flush();
    far.take('/libraries').answer({ status: 500 });
    await flush(60);
    expect(service.libraries().map((l) => l.id)).toEqual(['new']);
  });

  it('new-file marks start from storage, have no duplicates and are saved', () => {
    const service = TestBed.inject(LibrariesService);
    expect(service.librariesWithNewFile()).toEqual(['a', 'b']);
    service.addNewFileIndicator('b');
    service.addNewFileIndicator('c');
    service.removeNewFileIndicator('a');
    service.removeNewFileIndicator('zz');
    expect(service.librariesWithNewFile()).toEqual(['b', 'c']);
    expect(JSON.parse(localStorage.getItem(STORE_KEYS.spacesWithNewFiles)!)).toEqual(['b', 'c']);
  });

  it('leaving opens the list in place of the page; a failed leave stays', async () => {
    const service = TestBed.inject(LibrariesService);
    const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    const failed = firstValueFrom(service.leaveLibrary('x')).catch(() => 'failed');
    await flush();
    far.take('/libraries/x/leave').answer({ status: 500 });
    expect(await failed).toBe('failed');
    expect(navigate).not.toHaveBeenCalled();
    const left = firstValueFrom(service.leaveLibrary('x'));
    await flush();
    far.take('/libraries/x/leave').answer({ status: 204 });
    await left;
    expect(navigate).toHaveBeenCalledWith(['/libraries'], { replaceUrl: true });
  });
});
