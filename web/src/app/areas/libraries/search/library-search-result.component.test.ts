import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { Router } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { flush } from '../../../testing/fake-host';
import { ScriptedFarSide, json } from '../../../testing/scripted-far-side';
import { LibraryFileCardComponent } from '../files/library-file-card.component';
import { LibraryRefreshService } from '../library-category.service';
import { LibraryRefreshEvent } from '../library.models';
import { LibrarySearchResultComponent } from './library-search-result.component';
import { searchResultResolver } from './search-result.resolver';
import { LibraryFileSearchEvent } from '../library-telemetry';
import { BlankPage, fileRecord, setUpSearchTest } from './search-testing';

/** Stands in for the browser's observer so the test decides when the end of the list is in view. */
class FakeIntersectionObserver {
  static all: FakeIntersectionObserver[] = [];
  constructor(readonly callback: IntersectionObserverCallback) {
    FakeIntersectionObserver.all.push(this);
  }
  observe() {}
  disconnect() {}
  static endComesIntoView() {
    for (const o of FakeIntersectionObserver.all) {
      o.callback([{ isIntersecting: true } as IntersectionObserverEntry], o as never);
    }
  }
}

const LIBRARY = { id: 'l1', name: 'Library', owner: { id: 'u1' }, permissions: [] };

describe('library-search-result', () => {
  let far: ScriptedFarSide;
  let sent: TelemetryEvent[];
  let harness: RouterTestingHarness;
  let router: Router;
  /** The search's files as the far side holds them, and whether it answers at all. */
  let files: ReturnType<typeof fileRecord>[];
  let failing: boolean;

  beforeEach(async () => {
    FakeIntersectionObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    far = new ScriptedFarSide();
    files = Array.from({ length: 120 }, (_, i) => fileRecord(`f${i}`, `oak ${i}.rfa`));
    failing = false;
    // Pages of 50 by cursor: the cursor is the index of the page's first file.
    far.auto = (url) => {
      if (!url.pathname.endsWith('/libraries/l1/files/search')) return undefined;
      if (failing) return json({ errors: [{ errorMessage: 'down' }] }, 500);
      const start = Number(url.searchParams.get('cursor') ?? 0);
      const end = start + Number(url.searchParams.get('pageSize'));
      return json({
        items: files.slice(start, end),
        totalItems: files.length,
        ...(end < files.length ? { nextCursor: String(end) } : {}),
      });
    };
    sent = setUpSearchTest(far, [
      {
        path: 'app/libraries/:libraryId',
        resolve: { library: () => ({ ok: true, value: LIBRARY }) },
        children: [
          {
            path: 'search',
            component: LibrarySearchResultComponent,
            runGuardsAndResolvers: 'paramsOrQueryParamsChange',
            resolve: { files: searchResultResolver },
          },
        ],
      },
      { path: 'app/discover/products', component: BlankPage },
    ]);
    router = TestBed.inject(Router);
    harness = await RouterTestingHarness.create();
  });
  afterEach(() => vi.unstubAllGlobals());

  const el = () => harness.routeNativeElement!;
  async function open(query: string) {
    await harness.navigateByUrl(`/app/libraries/l1/search?${query}`);
    await settle();
  }
  async function settle() {
    await flush(50);
    harness.detectChanges();
  }
  const asked = () =>
    far.host.requests
      .map((r) => new URL(r.url))
      .filter((u) => u.pathname.endsWith('/files/search'))
      .map((u) => Object.fromEntries(u.searchParams));
  const cards = () => harness.fixture.debugElement.queryAll(By.directive(LibraryFileCardComponent));
  const text = (selector: string) => el().querySelector(selector)?.textContent?.trim();
  const searches = () => sent.filter((e) => e instanceof LibraryFileSearchEvent);

  it('opens with the resolved first page: the term, the count, cards carrying the search id, one report', async () => {
    await open('query=oak&category=Doors&isCategorySearch=true&searchId=s1');

    expect(asked()).toEqual([{ pageSize: '50', query: 'oak', category: 'Doors' }]);
    expect(text('[data-test="search-heading"]')).toBe('Showing results for "oak"');
    expect(text('[data-test="search-total"]')).toBe('120 files');
    expect(cards()).toHaveLength(50);
    expect(cards()[0].componentInstance.searchId()).toBe('s1');
    expect(el().querySelector('[data-test="search-in-category"]')!.classList).toContain('selected');
    expect(searches()).toEqual([new LibraryFileSearchEvent('l1', 's1', 'oak', 'Doors', 120, 50)]);
  });

  it('the toggle runs the search again without the category, as a new search', async () => {
    await open('query=oak&category=Doors&isCategorySearch=true&searchId=s1');
    files = files.slice(0, 70);

    (el().querySelector('[data-test="search-in-all"]') as HTMLElement).click();
    await settle();

    const params = router.parseUrl(router.url).queryParams;
    expect(params).toMatchObject({ query: 'oak', category: 'Doors', isCategorySearch: 'false' });
    expect(params['searchId']).not.toBe('s1');
    expect(asked().at(-1)).toEqual({ pageSize: '50', query: 'oak' });
    expect(text('[data-test="search-total"]')).toBe('70 files');
    expect(el().querySelector('[data-test="search-in-all"]')!.classList).toContain('selected');
    expect(searches().at(-1)).toEqual(
      new LibraryFileSearchEvent('l1', params['searchId'], 'oak', null, 70, 50),
    );
  });

  it('without a category there is no toggle, and a category not chosen is not sent', async () => {
    await open('query=oak&searchId=s1');
    await open('query=oak&category=Doors&isCategorySearch=false&searchId=s2');
    expect(asked()).toEqual([
      { pageSize: '50', query: 'oak' },
      { pageSize: '50', query: 'oak' },
    ]);
    await open('query=oak&searchId=s3');
    expect(el().querySelector('library-search-category-toggle')).toBeNull();
  });

  it('pages by cursor as the end comes into view, reporting every page, and stops at the end', async () => {
    await open('query=oak&searchId=s1');

    FakeIntersectionObserver.endComesIntoView();
    await settle();
    FakeIntersectionObserver.endComesIntoView();
    await settle();
    FakeIntersectionObserver.endComesIntoView();
    await settle();

    expect(asked().map((q) => q['cursor'] ?? null)).toEqual([null, '50', '100']);
    expect(cards()).toHaveLength(120);
    expect(searches().map((e) => [e.search_id, e.results_count, e.results_page])).toEqual([
      ['s1', 120, 1],
      ['s1', 120, 2],
      ['s1', 120, 3],
    ]);
  });

  it('a failed search opens with an error and a way to search again; the toast shows once', async () => {
    failing = true;
    await open('query=oak&searchId=s1');
    expect(el().querySelector('[data-test="search-error"]')).not.toBeNull();
    expect(cards()).toHaveLength(0);
    expect(searches()).toEqual([]);
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .filter((t) => t.type === 'alert'),
    ).toHaveLength(1);

    failing = false;
    (el().querySelector('[data-test="search-error"] [data-test="retry"]') as HTMLElement).click();
    await settle();
    expect(el().querySelector('[data-test="search-error"]')).toBeNull();
    expect(cards()).toHaveLength(50);
    expect(searches()).toEqual([new LibraryFileSearchEvent('l1', 's1', 'oak', null, 120, 50)]);
  });

  it('no result: the empty state, and the way to Discover carries the term', async () => {
    files = [];
    await open('query=oak%20%26%20ash&searchId=s1');
    // It speaks of files, not of the products an empty list elsewhere names.
    expect(text('[data-test="search-empty"] app-empty h3')).toBe('No matching files');
    expect(text('[data-test="search-empty"] app-empty p')).toBe(
      'Check the spelling or try a more general search term.',
    );
    expect(text('[data-test="search-total"]')).toBe('0 files');

    (el().querySelector('[data-test="search-in-discover"]') as HTMLElement).click();
    await settle();
    expect(router.url.split('?')[0]).toBe('/app/discover/products');
    expect(router.parseUrl(router.url).queryParams).toEqual({ searchTerm: 'oak & ash' });
  });

  it('a deleted file leaves the list at once, the total one lower, and every page hears of it', async () => {
    const heard: LibraryRefreshEvent[] = [];
    TestBed.inject(LibraryRefreshService).refresh$.subscribe((e) => heard.push(e));
    await open('query=oak&searchId=s1');

    (cards()[3].componentInstance as LibraryFileCardComponent).deleted.emit('f3');
    harness.detectChanges();

    expect(text('[data-test="search-total"]')).toBe('119 files');
    expect(cards().map((c) => (c.componentInstance.file() as { id: string }).id)).not.toContain(
      'f3',
    );
    expect(heard).toEqual([{ type: 'deleteFile', libraryId: 'l1', fileId: 'f3' }]);
  });
});
