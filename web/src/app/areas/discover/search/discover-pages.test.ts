import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { NavigationEnd, Router } from '@angular/router';
import { filter, firstValueFrom } from 'rxjs';
import { TranslateService } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { DiscoverSearchService } from '../discover-search.service';
import {
  DiscoverSearchClearClickedEvent,
  DiscoverSearchCloseClickedEvent,
  DiscoverSearchSuggestionsClickedEvent,
} from '../discover-events';
import { DiscoverTelemetryService } from '../discover-telemetry.service';
import { ScriptedFarSide, discoverTestProviders, json } from '../discover-testing';
import { DiscoverProductsComponent } from './discover-products.component';
import { DiscoverSearchComponent } from './discover-search.component';
import { ProductFlyoutState } from './product-flyout-state';
import {
  DiscoverSearchCategoryFilterComponent,
  DiscoverSearchFileTypesFilterComponent,
} from './search-filters.component';

const MARKUP = '<img src=x onerror="window.hacked=1"><b>bold</b>';

const product = (id: string, name = `Product ${id}`) => ({
  id,
  name,
  permalink: id,
  brand: { id: 'b', name: 'Brand', permalink: 'brand' },
  defaultImageUrl400x400: `https://img.test/${id}?width=400`,
});
const page = (ids: string[], pageNo: number, totalPages: number) =>
  json({ data: ids.map((id) => product(id)), meta: { page: pageNo, totalPages, totalCount: 99 } });

@Component({
  imports: [DiscoverSearchComponent, DiscoverProductsComponent],
  providers: [DiscoverSearchService, DiscoverTelemetryService, ProductFlyoutState],
  template: `<discover-search /><discover-products />`,
})
class Host {}

/** Stands in for the browser's observer so the test decides when the end marker is in view. */
class FakeIntersectionObserver {
  static all: FakeIntersectionObserver[] = [];
  readonly targets: Element[] = [];
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeIntersectionObserver.all.push(this);
  }
  observe(el: Element) {
    this.targets.push(el);
  }
  disconnect() {}
  comeIntoView() {
    const entries = this.targets.map((target) => ({ target, isIntersecting: true }));
    this.callback(entries as IntersectionObserverEntry[], this as unknown as IntersectionObserver);
  }
}

describe('Discover search bar and results page', () => {
  let far: ScriptedFarSide;
  let router: Router;
  let el: HTMLElement;
  let fixture: ReturnType<typeof TestBed.createComponent<Host>>;
  let sent: unknown[];

  beforeEach(async () => {
    localStorage.clear();
    FakeIntersectionObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    far = new ScriptedFarSide();
    far.auto = (url) => (url.pathname.includes('/filters/') ? json({ data: [] }) : undefined);
    TestBed.configureTestingModule({ providers: discoverTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('en', {
      'discover-search.result-title-search-term': 'Results for "{{ searchTerm }}"',
      'x-products': '{{ number }} products',
    });
    translate.use('en');
    router = TestBed.inject(Router);
  });

  afterEach(() => vi.unstubAllGlobals());

  async function open(queryParams: Record<string, string>) {
    await router.navigate(['/app/discover/products'], { queryParams });
    fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    await settle();
  }

  async function settle() {
    TestBed.tick();
    await flush(50);
    TestBed.tick();
  }

  /** Submits the bar and waits for the navigation it starts. */
  async function submitBar() {
    const done = firstValueFrom(router.events.pipe(filter((e) => e instanceof NavigationEnd)));
    el.querySelector('form[role="search"]')!.dispatchEvent(
      new Event('submit', { cancelable: true }),
    );
    await done;
    await settle();
  }

  const cards = () => [...el.querySelectorAll('app-product-card')];
  const spinners = () => el.querySelectorAll('app-loading').length;

  it('renders the first page, asks for the next when the end marker nears, and appends it', async () => {
    await open({ searchTerm: 'oak' });
    expect(spinners()).toBe(1);
    far.take('/search2/v1/products', { fullText: 'oak' }).answer(page(['a', 'b'], 1, 2));
    await settle();
    expect(cards().map((c) => c.getAttribute('data-product-id'))).toEqual(['a', 'b']);
    expect(cards()[0].querySelector('img')!.getAttribute('src')).toBe(
      'https://img.test/a?width=400&compress=true',
    );
    expect(el.querySelector('app-two-line-tag')!.textContent).toContain('99 products');

    const observer = FakeIntersectionObserver.all.at(-1)!;
    expect(observer.options.rootMargin).toBe('0px 0px 500px 0px');
    observer.comeIntoView();
    await settle();
    const second = far.take('/search2/v1/products', { fullText: 'oak', page: '2' });
    expect(el.querySelector('app-infinite-scroll app-loading')).not.toBeNull();
    second.answer(page(['c'], 2, 2));
    await settle();
    expect(cards().map((c) => c.getAttribute('data-product-id'))).toEqual(['a', 'b', 'c']);
    expect(spinners()).toBe(0);

    // The last page is in: the marker coming into view again asks for nothing.
    observer.comeIntoView();
    await settle();
    expect(far.pending.filter((p) => p.url.pathname.endsWith('/products'))).toEqual([]);

    // A card opens the product flyout.
    (cards()[2] as HTMLElement).click();
    expect(fixture.debugElement.injector.get(ProductFlyoutState).productId()).toBe('c');
  });

  it('a failed first page or further page ends its spinner', async () => {
    await open({ searchTerm: 'oak' });
    far.take('/search2/v1/products').answer(json({ error: 'down' }, 500));
    await settle();
    expect(spinners()).toBe(0);
    expect(el.querySelector('app-empty')).not.toBeNull();

    await router.navigate([], { queryParams: { searchTerm: 'ash' } });
    await settle();
    far.take('/search2/v1/products', { fullText: 'ash' }).answer(page(['a'], 1, 3));
    await settle();
    FakeIntersectionObserver.all.at(-1)!.comeIntoView();
    await settle();
    far.take('/search2/v1/products', { page: '2' }).answer(json({ error: 'down' }, 503));
    await settle();
    expect(spinners()).toBe(0);
    expect(cards()).toHaveLength(1); // the list keeps what it had
  });

  it('terms and product names with markup, and the longest term, stay text', async () => {
    const long = 'x'.repeat(254) + '<';
    await open({ searchTerm: MARKUP });
    far
      .take('/search2/v1/products', { fullText: MARKUP })
      .answer(
        json({ data: [product('m', MARKUP)], meta: { page: 1, totalPages: 1, totalCount: 1 } }),
      );
    await settle();
    const heading = el.querySelector('[data-test="results-heading"]')!;
    expect(heading.textContent).toBe(`Results for "${MARKUP}"`);
    expect(heading.querySelector('strong')!.textContent).toBe(MARKUP);
    expect(el.querySelector('app-product-card')!.textContent).toContain(MARKUP);
    expect(el.querySelectorAll('b, img[src="x"]')).toHaveLength(0);

    // Typed into the bar: suggestions for the text, shown as text; Enter searches for it.
    const input = el.querySelector<HTMLInputElement>('[data-test="discover-search-input"]')!;
    expect(input.value).toBe(MARKUP);
    expect(input.maxLength).toBe(255);
    input.dispatchEvent(new Event('focus'));
    input.value = long;
    input.dispatchEvent(new Event('input'));
    await settle();
    const suggest = far.take('/search2/v1/products', { fullText: long, pageSize: '8' });
    suggest.answer(
      json({ data: [product('s', MARKUP)], meta: { page: 1, totalPages: 1, totalCount: 1 } }),
    );
    await settle();
    const list = el.querySelector('[data-test="discover-suggestions"]')!;
    expect(list.querySelector('.suggestion')!.textContent).toContain(MARKUP);
    expect(list.querySelector('.term')!.textContent).toBe(long);
    expect(el.querySelectorAll('b, img[src="x"]')).toHaveLength(0);

    await submitBar();
    expect(router.parseUrl(router.url).queryParams['searchTerm']).toBe(long);
    far.take('/search2/v1/products', { fullText: long, pageSize: '48' });
    expect((window as { hacked?: number }).hacked).toBeUndefined();
  });

  it.each<[string, (f: typeof fixture) => void, string]>([
    [
      'a category',
      (f) =>
        f.debugElement
          .query(By.directive(DiscoverSearchCategoryFilterComponent))
          .componentInstance.search.emit('doors'),
      '/app/discover/products?category=doors&searchTerm=oak',
    ],
    [
      'file types',
      (f) =>
        f.debugElement
          .query(By.directive(DiscoverSearchFileTypesFilterComponent))
          .componentInstance.search.emit(['t1']),
      '/app/discover/products?searchTerm=oak&fileTypeIds=t1',
    ],
  ])('choosing %s searches for the text typed in the bar', async (_, choose, url) => {
    await router.navigate(['/app/discover']);
    fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    await settle();
    const input = el.querySelector<HTMLInputElement>('[data-test="discover-search-input"]')!;
    input.value = 'oak';
    input.dispatchEvent(new Event('input'));
    await settle();
    const done = firstValueFrom(router.events.pipe(filter((e) => e instanceof NavigationEnd)));
    choose(fixture);
    await done;
    expect(router.url).toBe(url);
  });

  it('a one-letter term shows no suggestions but still searches; an empty one goes home', async () => {
    await open({ searchTerm: 'oak' });
    far.take('/search2/v1/products').answer(page(['a'], 1, 1));
    await settle();
    const input = el.querySelector<HTMLInputElement>('[data-test="discover-search-input"]')!;
    input.dispatchEvent(new Event('focus'));
    input.value = 'a';
    input.dispatchEvent(new Event('input'));
    await settle();
    expect(el.querySelector('[data-test="discover-suggestions"]')).toBeNull();
    expect(far.pending).toEqual([]);

    await submitBar();
    expect(router.url).toBe('/app/discover/products?searchTerm=a');
    far.take('/search2/v1/products', { fullText: 'a' });

    input.value = '';
    input.dispatchEvent(new Event('input'));
    await submitBar();
    expect(router.url).toBe('/app/discover');
  });

  it('clear keeps the focus, close goes home, a suggestion opens the product and is counted', async () => {
    await open({ searchTerm: 'oak', category: 'doors', subCategory: 'interior-doors' });
    far.take('/search2/v1/products', { fullText: 'oak' }).answer(page(['a'], 1, 1));
    await settle();
    const searchId = fixture.debugElement.injector.get(DiscoverTelemetryService).searchId();
    const input = el.querySelector<HTMLInputElement>('[data-test="discover-search-input"]')!;
    const type = async (text: string) => {
      input.focus();
      input.dispatchEvent(new Event('focus'));
      input.value = text;
      input.dispatchEvent(new Event('input'));
      await settle();
    };

    await type('oak door');
    far.take('/search2/v1/products', { fullText: 'oak door', pageSize: '8' }).answer(
      json({
        data: [product('s1', 'Oak Door')],
        meta: { page: 1, totalPages: 1, totalCount: 1 },
      }),
    );
    await settle();
    el.querySelector<HTMLElement>('[data-test="discover-search-clear"]')!.click();
    await settle();
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    expect(el.querySelector('[data-test="discover-suggestions"]')).toBeNull();
    expect(sent).toContainEqual(new DiscoverSearchClearClickedEvent(searchId));

    await type('oak door');
    far.take('/search2/v1/products', { fullText: 'oak door', pageSize: '8' }).answer(
      json({
        data: [product('s1', 'Oak Door')],
        meta: { page: 1, totalPages: 1, totalCount: 1 },
      }),
    );
    await settle();
    el.querySelector<HTMLElement>('.suggestion')!.click();
    await settle();
    const flyout = fixture.debugElement.injector.get(ProductFlyoutState);
    expect(flyout.productId()).toBe('s1');
    expect(sent).toContainEqual(
      new DiscoverSearchSuggestionsClickedEvent('oak door', 'doors', null, 's1'),
    );
    expect(el.querySelector('[data-test="discover-suggestions"]')).toBeNull();

    const home = firstValueFrom(router.events.pipe(filter((e) => e instanceof NavigationEnd)));
    el.querySelector<HTMLElement>('[data-test="discover-search-close"]')!.click();
    await home;
    await settle();
    expect(router.url).toBe('/app/discover');
    expect(input.value).toBe('');
    expect(sent).toContainEqual(new DiscoverSearchCloseClickedEvent(searchId));
  });
});
