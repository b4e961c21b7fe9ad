import { TestBed } from '@angular/core/testing';
import { AppConfigService } from '../../core/config/app-config.service';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide, json } from '../../testing/scripted-far-side';
import { LibraryFileApiService } from './library-file-api.service';
import { LibraryFileList, ListQuery } from './library-file-list';
import { LibrarySort } from './library.models';
import { DEFAULT_SORT } from './sort-choices';

const page = (ids: string[], totalItems: number, nextCursor?: string) =>
  json({ items: ids.map((id) => ({ id, name: `${id}.rfa`, size: 1 })), totalItems, nextCursor });

describe('a library file list', () => {
  let far: ScriptedFarSide;
  let list: LibraryFileList;

  beforeEach(() => {
    far = new ScriptedFarSide();
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    list = new LibraryFileList();
  });
  afterEach(() => vi.restoreAllMocks());

  const category = (name: string | null, sort: LibrarySort = DEFAULT_SORT): ListQuery => {
    const api = TestBed.inject(LibraryFileApiService);
    return {
      key: JSON.stringify(['l1', name, sort]),
      load: (cursor) => api.getFilesPaginated('l1', name, cursor, sort),
    };
  };
  const ids = () => list.items().map((f) => f.id);

  it('a new sort cancels the old request through the channel; its late answer is dropped', async () => {
    list.load(category('Doors'));
    await flush();
    const asc = far.take('/files/paginated', { sortOrder: 'ASC' });
    list.load(category('Doors', { order: 'DESC', field: 'Size' }));
    await flush();
    expect(far.cancelledRids()).toContain(asc.rid);
    const desc = far.take('/files/paginated', { sortOrder: 'DESC', sortField: 'Size' });
    desc.answer(page(['big'], 1));
    asc.answer(page(['a'], 1));
    await flush(60);
    expect(ids()).toEqual(['big']);
    expect(list.loading()).toBe(false);
  });

  it('pages one at a time by cursor and stops at totalItems', async () => {
    list.load(category(null));
    await flush();
    far.take('/files/paginated').answer(page(['a', 'b'], 5, 'c2'));
    await flush(60);
    list.loadNext();
    list.loadNext(); // one on its way already
    await flush();
    expect(far.pending).toHaveLength(1);
    far.take('/files/paginated', { cursor: 'c2' }).answer(page(['c', 'd'], 5, 'c3'));
    await flush(60);
    list.loadNext();
    await flush();
    far.take('/files/paginated', { cursor: 'c3' }).answer(page(['e'], 5, 'c4'));
    await flush(60);
    expect(ids()).toEqual(['a', 'b', 'c', 'd', 'e']);
    list.loadNext(); // all five loaded: no request though a cursor came
    await flush();
    expect(far.pending).toEqual([]);
    expect(list.hasMore()).toBe(false);
  });

  it.each<[string, string | undefined]>([
    ['a missing cursor', undefined],
    ['a cursor that repeats', 'c2'],
  ])('stops at %s, short of totalItems', async (_, cursor) => {
    list.load(category(null));
    await flush();
    far.take('/files/paginated').answer(page(['a'], 100, 'c2'));
    await flush(60);
    list.loadNext();
    await flush();
    far.take('/files/paginated', { cursor: 'c2' }).answer(page(['b'], 100, cursor));
    await flush(60);
    list.loadNext();
    await flush();
    expect(far.pending).toEqual([]);
    expect(list.pageLoading()).toBe(false);
    expect(ids()).toEqual(['a', 'b']);
  });

  it('a page of the old category never lands in the new one', async () => {
    list.load(category('Doors'));
    await flush();
    far.take('/files/paginated').answer(page(['door1'], 3, 'd2'));
    await flush(60);
    list.loadNext();
    await flush();
    const doorsPage2 = far.take('/files/paginated', { cursor: 'd2' });
    list.load(category('Windows'));
    await flush();
    expect(far.cancelledRids()).toContain(doorsPage2.rid);
    far.take('/files/paginated', { category: 'Windows' }).answer(page(['win1'], 1));
    doorsPage2.answer(page(['door2'], 3));
    await flush(60);
    expect(ids()).toEqual(['win1']);
    expect(list.pageLoading()).toBe(false);
  });

  it('a failed first page keeps the list, clears loading and pages no further', async () => {
    list.load(category('Doors'));
    await flush();
    far.take('/files/paginated').answer(page(['door1'], 3, 'd2'));
    await flush(60);
    list.load(category('Windows'));
    await flush();
    far.take('/files/paginated').answer({ status: 503 });
    await flush(60);
    expect(list.loading()).toBe(false);
    expect(ids()).toEqual(['door1']);
    list.loadNext();
    await flush();
    expect(far.pending).toEqual([]);
  });

  it('a deleted file is gone at once and the total drops by one (once)', async () => {
    list.load(category(null));
    await flush();
    far.take('/files/paginated').answer(page(['a', 'b'], 2));
    await flush(60);
    list.removeFile('a');
    list.removeFile('a');
    expect(ids()).toEqual(['b']);
    expect(list.totalItems()).toBe(1);
    // One the page knows is in the total, though no loaded page holds it yet.
    list.removeFile('z', true);
    expect(ids()).toEqual(['b']);
    expect(list.totalItems()).toBe(0);
  });
});
