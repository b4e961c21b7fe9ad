import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { Subject } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { DiscoverFiltersChangedEvent } from './discover-events';
import { DiscoverProductsService } from './discover-products.service';
import { DiscoverSearchService } from './discover-search.service';
import { DiscoverTelemetryService } from './discover-telemetry.service';
import { Product } from './discover.models';
import { ScriptedFarSide, discoverTestProviders, json } from './discover-testing';

const product = (id: string): Product => ({
  id,
  name: `Product ${id}`,
  permalink: id,
  brand: { id: 'b', name: 'Brand', permalink: 'brand' },
});
const page = (ids: string[], pageNo: number, totalPages: number) =>
  json({ data: ids.map(product), meta: { page: pageNo, totalPages, totalCount: totalPages * 2 } });
const FACETS = { data: [] };

describe('Discover search and results', () => {
  let far: ScriptedFarSide;
  let router: Router;
  let search: DiscoverSearchService;
  let results: DiscoverProductsService;
  let sent: unknown[];

  beforeEach(async () => {
    localStorage.clear();
    far = new ScriptedFarSide();
    // Facets answer at once; searches wait for the test.
    far.auto = (url) => (url.pathname.includes('/filters/') ? json(FACETS) : undefined);
    TestBed.configureTestingModule({
      providers: [
        ...discoverTestProviders(far),
        DiscoverSearchService,
        DiscoverTelemetryService,
        DiscoverProductsService,
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    router = TestBed.inject(Router);
    await go({ searchTerm: 'oak' });
    search = TestBed.inject(DiscoverSearchService);
    results = TestBed.inject(DiscoverProductsService);
    TestBed.tick(); // the project location reaches the results through an effect
    await flush(50);
  });

  async function go(queryParams: Record<string, string | string[]>) {
    await router.navigate(['/app/discover/products'], { queryParams });
    TestBed.tick();
    await flush(50);
  }

  const searchId = () => TestBed.inject(DiscoverTelemetryService).searchId();

  it('a newer search cancels the older request; its late answer never replaces the newer list', async () => {
    const oak = far.take('/search2/v1/products', { fullText: 'oak' });
    expect(oak.url.search).toBe('?projectLocationCountryIsoCode=null&fullText=oak&pageSize=48');
    expect(results.loading()).toBe(true);

    await go({ searchTerm: 'ash' });
    expect(far.cancelledRids()).toContain(oak.rid);
    const ash = far.take('/search2/v1/products', { fullText: 'ash' });
    ash.answer(page(['ash-1'], 1, 1));
    await flush(50);
    oak.answer(page(['oak-1'], 1, 1));
    await flush(50);

    expect(results.products().map((p) => p.id)).toEqual(['ash-1']);
    expect(results.loading()).toBe(false);
    const filters = sent.filter((e) => e instanceof DiscoverFiltersChangedEvent);
    expect(filters).toEqual([
      new DiscoverFiltersChangedEvent(searchId(), 'ash', null, [], null, null),
    ]);
  });

  it('renews the search id for a new term or category, keeps it for file types and sub-category', async () => {
    far.take('/search2/v1/products').answer(page([], 1, 0));
    const ids = [searchId()];
    const steps: [Record<string, string | string[]>, boolean][] = [
      [{ searchTerm: 'oak', fileTypeIds: ['t1', 't2'] }, false],
      [{ searchTerm: 'oak', fileTypeIds: ['t1', 't2'], subCategory: 'chairs' }, false],
      [{ searchTerm: 'oak', category: 'doors' }, true],
      [{ searchTerm: 'ash', category: 'doors' }, true],
    ];
    for (const [query, renews] of steps) {
      await go(query);
      far.take('/search2/v1/products').answer(page([], 1, 0));
      ids.push(searchId());
      expect(ids.at(-1) !== ids.at(-2), JSON.stringify(query)).toBe(renews);
    }
    expect(search.category()?.name).toBe('Doors');
    expect(search.fileTypes()).toEqual([]);
  });

  it('pages one at a time, stops at totalPages, and never appends into another search', async () => {
    far.take('/search2/v1/products').answer(page(['a', 'b'], 1, 3));
    await flush(50);

    results.loadNextPage();
    results.loadNextPage(); // already on its way: no second request
    await flush(50);
    const second = far.take('/search2/v1/products', { page: '2' });
    expect(far.pending.filter((p) => p.url.pathname.endsWith('/products'))).toEqual([]);
    expect(results.pageLoading()).toBe(true);
    second.answer(page(['c', 'd'], 2, 3));
    await flush(50);
    expect(results.products().map((p) => p.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(results.pageLoading()).toBe(false);

    results.loadNextPage();
    await flush(50);
    far.take('/search2/v1/products', { page: '3' }).answer(page(['e'], 3, 3));
    await flush(50);
    results.loadNextPage(); // the last page is in
    await flush(50);
    expect(far.pending).toEqual([]);
    expect(results.pagination()).toEqual({ page: 3, totalPages: 3, totalCount: 6 });

    // A further page still on its way when the search changes is dropped.
    await go({ searchTerm: 'ash' });
    far.take('/search2/v1/products', { fullText: 'ash' }).answer(page(['x'], 1, 2));
    await flush(50);
    results.loadNextPage();
    await flush(50);
    const stale = far.take('/search2/v1/products', { fullText: 'ash', page: '2' });
    await go({ searchTerm: 'elm' });
    expect(far.cancelledRids()).toContain(stale.rid);
    expect(results.pageLoading()).toBe(false);
    stale.answer(page(['late'], 2, 2));
    far.take('/search2/v1/products', { fullText: 'elm' }).answer(page(['elm-1'], 1, 1));
    await flush(50);
    expect(results.products().map((p) => p.id)).toEqual(['elm-1']);
  });

  it('a failed search resets the loading flags, keeps the list and shows the error toast', async () => {
    far.take('/search2/v1/products').answer(page(['a'], 1, 2));
    await flush(50);
    results.loadNextPage();
    await flush(50);
    far.take('/search2/v1/products', { page: '2' }).answer(json({ error: 'down' }, 500));
    await flush(50);
    expect(results.pageLoading()).toBe(false);

    await go({ searchTerm: 'ash' });
    far.take('/search2/v1/products').answer(json({ error: 'down' }, 503));
    await flush(50);
    expect(results.loading()).toBe(false);
    expect(results.products().map((p) => p.id)).toEqual(['a']);
    // The list still shows the earlier search: no page of "ash" goes under it.
    results.loadNextPage();
    await flush(50);
    expect(far.pending.filter((p) => p.url.pathname.endsWith('/search2/v1/products'))).toEqual([]);
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .map((t) => t.type),
    ).toEqual(['alert', 'alert']);
  });

  it('a new project location searches again with it', async () => {
    far.take('/search2/v1/products').answer(page([], 1, 0));
    TestBed.inject(LocalStoreService).setProjectLocation('se');
    TestBed.tick();
    await flush(50);
    expect(
      far.take('/search2/v1/products').url.searchParams.get('projectLocationCountryIsoCode'),
    ).toBe('SE');
  });

  it('suggestions: each keystroke cancels the request before it; short texts clear the list', async () => {
    far.take('/search2/v1/products').answer(page([], 1, 0));
    const terms = new Subject<string>();
    const lists: string[][] = [];
    search.suggestionsFor$(terms).subscribe((list) => lists.push(list.map((p) => p.id)));

    terms.next('oa');
    await flush(50);
    const first = far.take('/search2/v1/products', { fullText: 'oa' });
    expect(first.url.searchParams.get('pageSize')).toBe('8');
    terms.next('oak');
    await flush(50);
    expect(far.cancelledRids()).toContain(first.rid);
    far.take('/search2/v1/products', { fullText: 'oak' }).answer(page(['s1'], 1, 1));
    first.answer(page(['stale'], 1, 1));
    await flush(50);
    terms.next('o');
    await flush(50);
    expect(lists).toEqual([['s1'], []]);
  });

  it('navigates: an empty submit goes to the start page; file types on the start page stay there', async () => {
    far.take('/search2/v1/products').answer(page([], 1, 0));
    await search.submit({ searchTerm: '', category: null, fileTypes: ['t1'] });
    expect(router.url).toBe('/app/discover');
    await search.applyFileTypes(['t1', 't2'], '');
    expect(router.url).toBe('/app/discover?fileTypeIds=t1&fileTypeIds=t2');
    await search.chooseCategory({ code: 'doors', name: 'Doors' }, '');
    expect(router.url).toBe('/app/discover/products?fileTypeIds=t1&fileTypeIds=t2&category=doors');
    await search.chooseSubCategory('interior-doors');
    expect(router.url).toContain('subCategory=interior-doors');
    await search.chooseCategory(null, '');
    expect(router.url).toBe('/app/discover');
  });

  it('file types: the complete list once, the newest search facet wins, a selected type stays at 0', async () => {
    far.take('/search2/v1/products').answer(page([], 1, 0));
    const held: string[] = [];
    far.auto = (url) => {
      if (!url.pathname.endsWith('/filters/filetypes'))
        return url.pathname.includes('/filters/') ? json(FACETS) : undefined;
      if (url.search === '') {
        return json({
          data: [
            { uniqueIdentifier: 'skp', name: 'SketchUp', numberOfProducts: 5 },
            { uniqueIdentifier: 'rvt', name: 'Revit', numberOfProducts: 9 },
          ],
        });
      }
      held.push(url.search);
      return undefined;
    };
    await go({ searchTerm: 'chair', fileTypeIds: 'skp' });
    const chair = far.take('/filters/filetypes', { fullText: 'chair' });
    await go({ searchTerm: 'table', fileTypeIds: 'skp' });
    expect(far.cancelledRids()).toContain(chair.rid);
    far
      .take('/filters/filetypes', { fullText: 'table' })
      .answer(json({ data: [{ uniqueIdentifier: 'rvt', name: 'Revit', numberOfProducts: 2 }] }));
    chair.answer(
      json({ data: [{ uniqueIdentifier: 'dwg', name: 'AutoCAD', numberOfProducts: 1 }] }),
    );
    await flush(50);
    expect(search.availableFileTypes()).toEqual([
      { id: 'rvt', name: 'Revit', numberOfProducts: 2 },
      { id: 'skp', name: 'SketchUp', numberOfProducts: 0 },
    ]);
    const complete = far.host.requests.filter((r) =>
      r.url.endsWith('/search2/v1/products/filters/filetypes'),
    );
    expect(complete.length).toBe(1);
    // The file-type filter is left out of the facet's own query.
    expect(held.every((q) => !q.includes('fileType.'))).toBe(true);
  });
});
