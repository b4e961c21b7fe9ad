import { TestBed } from '@angular/core/testing';
import { Observable, firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide, json } from '../../testing/scripted-far-side';
import {
  LibraryApiService,
  LibraryInvitationApiService,
  LibraryUserApiService,
} from './library-api.service';
import { LibraryFileApiService } from './library-file-api.service';
import { MissingDownloadError, UnexpectedAnswerError } from './library-records';

const BASE = TEST_CONFIG.api.library;
const decode = (b: Uint8Array | null) => (b ? JSON.parse(new TextDecoder().decode(b)) : null);

describe('library API clients', () => {
  let far: ScriptedFarSide;
  let answer: (url: URL) => ReturnType<typeof json>;

  beforeEach(() => {
    far = new ScriptedFarSide();
    answer = () => json(null);
    far.auto = (url) => answer(url);
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  const lib = () => TestBed.inject(LibraryApiService);
  const users = () => TestBed.inject(LibraryUserApiService);
  const inv = () => TestBed.inject(LibraryInvitationApiService);
  const files = () => TestBed.inject(LibraryFileApiService);
  const sort = { order: 'DESC', field: 'Size' } as const;

  const calls: [string, () => Observable<unknown>, string, string, unknown][] = [
    ['getLibrary', () => lib().getLibrary('l 1'), 'GET', '/libraries/l%201', null],
    ['getCategories', () => lib().getCategories('l1'), 'GET', '/libraries/l1/categories', null],
    [
      'updateLibrary',
      () => lib().updateLibrary('l1', 'N', ''),
      'PUT',
      '/libraries/l1',
      { name: 'N', description: '' },
    ],
    ['leaveLibrary', () => lib().leaveLibrary('l1'), 'POST', '/libraries/l1/leave', {}],
    [
      'createJob',
      () => lib().createJob('l 1', 'j1', 12),
      'POST',
      '/libraries/l%201/jobs/j1?totalSize=12',
      null,
    ],
    [
      'createDbFileEntry',
      () => lib().createDbFileEntry('l1', 'j1', 'Door <b>&#1.rfa', 7),
      'POST',
      '/libraries/l1/jobs/j1/files?fileName=Door%20%3Cb%3E%26%231.rfa&fileSize=7&jobId=j1',
      null,
    ],
    [
      'completeJob',
      () => lib().completeJob('l1', 'j1'),
      'PATCH',
      '/libraries/l1/jobs/j1/complete',
      null,
    ],
    ['deleteJob', () => lib().deleteJob('l1', 'j1'), 'DELETE', '/libraries/l1/jobs/j1', null],
    ['getUsers', () => users().getUsers('l1'), 'GET', '/libraries/l1/users', null],
    [
      'deleteUser',
      () => users().deleteUser('l1', 'u/2'),
      'DELETE',
      '/libraries/l1/users/u%2F2',
      null,
    ],
    ['getInvitations', () => inv().getInvitations('l1'), 'GET', '/libraries/l1/invitations', null],
    [
      'sendInvitation',
      () => inv().sendInvitation('l1', 'a@b.test'),
      'POST',
      '/libraries/l1/invitations',
      { email: 'a@b.test' },
    ],
    [
      'deleteInvitation',
      () => inv().deleteInvitation('l1', 'i1'),
      'DELETE',
      '/libraries/l1/invitations/i1',
      null,
    ],
    [
      'getFilesPaginated (All, first page, default fields)',
      () => files().getFilesPaginated('l1', null, null, null),
      'GET',
      '/libraries/l1/files/paginated?pageSize=50',
      null,
    ],
    [
      'getFilesPaginated (category, cursor, sort)',
      () => files().getFilesPaginated('l1', 'Doors & Windows', 'c+2', sort),
      'GET',
      '/libraries/l1/files/paginated?pageSize=50&category=Doors%20%26%20Windows&cursor=c%2B2&sortOrder=DESC&sortField=Size',
      null,
    ],
    [
      'getSearchResultPaginated',
      () => files().getSearchResultPaginated('l1', 'oak door', null, null),
      'GET',
      '/libraries/l1/files/search?pageSize=50&query=oak%20door',
      null,
    ],
    [
      'getSearchResultPaginated (category, cursor)',
      () => files().getSearchResultPaginated('l1', 'oak', 'Doors', 'c2'),
      'GET',
      '/libraries/l1/files/search?pageSize=50&query=oak&category=Doors&cursor=c2',
      null,
    ],
    [
      'getFilesSuggestions',
      () => files().getFilesSuggestions('l1', 'oa', 'Doors'),
      'GET',
      '/libraries/l1/files/suggestions?pageSize=8&query=oa&category=Doors',
      null,
    ],
    [
      'getRecentUploads',
      () => files().getRecentUploads('l1'),
      'GET',
      '/libraries/l1/files/recentuploads',
      null,
    ],
    ['getFile', () => files().getFile('l1', 'f1'), 'GET', '/libraries/l1/files/f1', null],
    ['deleteFile', () => files().deleteFile('l1', 'f1'), 'DELETE', '/libraries/l1/files/f1', null],
  ];

  it.each(calls)('%s: %s %s', async (_, call, method, path, body) => {
    // Only the request matters here: a null answer may well be refused.
    await firstValueFrom(call(), { defaultValue: undefined }).catch(() => undefined);
    expect(far.host.requests).toHaveLength(1);
    const req = far.host.requests[0];
    expect(req.method).toBe(method);
    expect(req.url).toBe(BASE + path);
    expect(decode(req.body)).toEqual(body);
    expect(req.headers).toContainEqual(['Authorization', 'Bearer tok-1']);
  });

  it('every failure shows the error toast and reaches the caller, suggestions excepted', async () => {
    answer = () =>
      json({ errors: [{ errorMessage: 'This person has already been invited' }] }, 400);
    const toaster = TestBed.inject(ToasterService);
    for (const [name, call] of calls) {
      const before = toaster.toasts().length;
      await expect(firstValueFrom(call()), name).rejects.toBeTruthy();
      const shown = toaster.toasts().slice(before);
      if (name === 'getFilesSuggestions') {
        expect(shown, name).toEqual([]);
      } else {
        expect(
          shown.map((t) => t.title),
          name,
        ).toEqual(['This person has already been invited']);
      }
    }
  });

  it('converts answers on receipt; sparse and null fields do not break them', async () => {
    answer = (url) => {
      if (url.pathname.endsWith('/users')) {
        return json([
          {
            id: 'u1',
            firstName: 'Ada',
            lastName: 'L',
            isOwner: true,
            joined: '2024-05-01T10:00:00Z',
          },
          { id: 'u2', firstName: null, joined: 'not a date' },
        ]);
      }
      if (url.pathname.endsWith('/paginated')) {
        return json({
          items: [
            {
              id: 'f1',
              name: 'Door.Oak.RFA',
              size: 1536,
              category: null,
              revitVersion: 2024,
              brand: null,
            },
            { id: 'f2', name: 'README' },
          ],
          totalItems: 2,
        });
      }
      if (url.pathname.endsWith('/invitations'))
        return json({ pendingInvitations: null, availableInvitations: 2.7 });
      if (url.pathname.endsWith('/files/f1'))
        return json({ created: '2024-01-01', data: { $type: 'rfa', types: null } });
      return json({ id: 'l1', name: 'L', owner: { id: 'u1' }, percentageUsedSpace: 57.9 });
    };
    expect((await firstValueFrom(lib().getLibrary('l1'))).percentageUsedSpace).toBe(57);
    const [owner, other] = await firstValueFrom(users().getUsers('l1'));
    expect(owner.joined).toEqual(new Date('2024-05-01T10:00:00Z'));
    expect(other).toMatchObject({ firstName: '', isOwner: false, joined: null });
    const page = await firstValueFrom(files().getFilesPaginated('l1', null, null, null));
    expect(page.nextCursor).toBeNull();
    expect(page.items.map((f) => [f.nameWithoutExtension, f.extension, f.revitVersion])).toEqual([
      ['Door.Oak', 'rfa', '2024'],
      ['README', '', null],
    ]);
    expect(await firstValueFrom(inv().getInvitations('l1'))).toEqual({
      pendingInvitations: [],
      availableInvitations: 2,
    });
    expect((await firstValueFrom(files().getFile('l1', 'f1'))).data).toEqual({
      $type: 'rfa',
      preview: null,
      types: [],
    });
  });

  it('an answer that is no library fails instead of passing for one', async () => {
    answer = () => json(null);
    await expect(firstValueFrom(lib().getLibrary('l1'))).rejects.toBeInstanceOf(
      UnexpectedAnswerError,
    );
  });

  it('a file entry needs an id and a web write address; anything less is an error', async () => {
    const entry = () => firstValueFrom(lib().createDbFileEntry('l1', 'j1', 'a.rfa', 1));
    answer = () => json({ fileId: 42, blobSasUri: 'https://blob.test/c/j1/42?sig=s', extra: 1 });
    expect(await entry()).toEqual({ fileId: '42', blobSasUri: 'https://blob.test/c/j1/42?sig=s' });
    for (const bad of [
      null,
      { fileId: 'f1' },
      { fileId: '', blobSasUri: 'https://blob.test/x' },
      { fileId: 'f1', blobSasUri: 'javascript:alert(1)' },
      { fileId: 'f1', blobSasUri: 7 },
    ]) {
      answer = () => json(bad);
      await expect(entry(), JSON.stringify(bad)).rejects.toBeInstanceOf(UnexpectedAnswerError);
    }
  });

  it('a quiet deleteJob fails without a toast', async () => {
    answer = () => json({}, 404);
    const toaster = TestBed.inject(ToasterService);
    await expect(firstValueFrom(lib().deleteJob('l1', 'j1', true))).rejects.toBeTruthy();
    expect(toaster.toasts()).toEqual([]);
  });

  it('a download answer without a file is an error, not a download of nothing', async () => {
    answer = () => json({ typeCatalog: { url: 'https://s.test/c.txt', name: 'c.txt' } });
    await expect(firstValueFrom(files().downloadFile('l1', 'f1'))).rejects.toBeInstanceOf(
      MissingDownloadError,
    );
    answer = () =>
      json({ file: { url: 'https://s.test/d.rfa', name: 'd.rfa' }, typeCatalog: null });
    expect(await firstValueFrom(files().downloadFile('l1', 'f1'))).toEqual({
      file: { url: 'https://s.test/d.rfa', name: 'd.rfa' },
      typeCatalog: null,
    });
  });

  it("a type's parameters come from its own address without the bearer token", async () => {
    const address = `${BASE}/signed/params?sig=abc`;
    answer = () => json([{ name: 'Dimensions', parameters: [{ name: 'Width', value: 900 }] }]);
    expect(await firstValueFrom(files().getRfaParameterGroups(address))).toEqual([
      { name: 'Dimensions', parameters: [{ name: 'Width', value: '900' }] },
    ]);
    expect(far.host.requests[0].url).toBe(address);
    expect(far.host.requests[0].headers.map(([h]) => h.toLowerCase())).not.toContain(
      'authorization',
    );
  });

  it('sendInvitation emits the new id, given as text or inside a record, and fails without one', async () => {
    answer = () => json('inv-7');
    expect(await firstValueFrom(inv().sendInvitation('l1', 'a@b.test'))).toBe('inv-7');
    answer = () => json({ id: 'inv-8' });
    expect(await firstValueFrom(inv().sendInvitation('l1', 'a@b.test'))).toBe('inv-8');
    // Without an id the slot could never be cancelled: a failure, not a pending slot.
    answer = () => json({});
    await expect(firstValueFrom(inv().sendInvitation('l1', 'a@b.test'))).rejects.toBeInstanceOf(
      UnexpectedAnswerError,
    );
  });

  afterEach(async () => {
    await flush();
    vi.restoreAllMocks();
  });
});
