import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { Router } from '@angular/router';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { flush } from '../../../testing/fake-host';
import { ScriptedFarSide, json } from '../../../testing/scripted-far-side';
import { LibraryFileDetailsComponent } from '../details/library-file-details.component';
import { LibraryCategoryService } from '../library-category.service';
import { LibrarySearchComponent } from './library-search.component';
import {
  LibraryFileSearchClearClickedEvent,
  LibraryFileSearchCloseClickedEvent,
  LibraryFileSearchSuggestionsClickedEvent,
} from '../library-telemetry';
import { BlankPage, fileRecord, setUpSearchTest } from './search-testing';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

@Component({
  imports: [LibrarySearchComponent],
  template: `<library-search [libraryId]="libraryId()" />`,
})
class Host {
  readonly libraryId = signal('l1');
}

// Opening a suggestion opens the file details, a modal.
beforeAll(stubModalDialogs);

describe('library-search', () => {
  let far: ScriptedFarSide;
  let sent: TelemetryEvent[];
  let fixture: ReturnType<typeof TestBed.createComponent<Host>>;
  let el: HTMLElement;
  let input: HTMLInputElement;
  let categories: LibraryCategoryService;
  let router: Router;
  /** The suggestions the far side gives for a term. */
  let suggestionsFor: (term: string) => unknown[];

  beforeEach(async () => {
    vi.useFakeTimers();
    far = new ScriptedFarSide();
    suggestionsFor = (term) => [
      fileRecord('f1', `${term} one.rfa`),
      fileRecord('f2', `${term} two.rfa`),
    ];
    far.auto = (url) =>
      url.pathname.endsWith('/files/suggestions')
        ? json(suggestionsFor(url.searchParams.get('query') ?? ''))
        : undefined;
    sent = setUpSearchTest(far, [
      {
        path: 'app/libraries/:libraryId',
        children: [
          { path: 'search', component: BlankPage },
          { path: 'categories/:category', component: BlankPage },
        ],
      },
    ]);
    categories = TestBed.inject(LibraryCategoryService);
    router = TestBed.inject(Router);
    await router.navigateByUrl('/app/libraries/l1/categories/All');
    fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    fixture.detectChanges();
    input = el.querySelector('[data-test="library-search-input"]')!;
  });
  afterEach(() => {
    fixture.destroy();
    vi.useRealTimers();
  });

  const search = () =>
    fixture.debugElement.query(By.directive(LibrarySearchComponent))
      .componentInstance as LibrarySearchComponent;
  const render = () => fixture.detectChanges();
  function type(text: string) {
    input.value = text;
    input.dispatchEvent(new Event('input'));
    render();
  }
  async function pause(ms: number) {
    vi.advanceTimersByTime(ms);
    await flush(50);
    render();
  }
  async function inCategory(category: string | null) {
    categories.updateCategory(category);
    render();
    await flush();
  }
  const asked = () =>
    far.host.requests
      .map((r) => new URL(r.url))
      .filter((u) => u.pathname.endsWith('/files/suggestions'))
      .map((u) => Object.fromEntries(u.searchParams));
  const rows = () => [...el.querySelectorAll('[data-test="suggestion"]')];
  const marked = () =>
    el.querySelector('form')!.classList.contains('invalid') &&
    input.getAttribute('aria-invalid') === 'true';
  async function submit() {
    el.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    await flush(50);
    render();
  }
  const click = (selector: string) => {
    el.querySelector<HTMLElement>(selector)!.click();
    render();
  };

  it.each([
    ['a/b', true],
    ['a\\b', true],
    ['a:b', true],
    ['a*b', true],
    ['a?b', true],
    ['a"b', true],
    ['a<b', true],
    ['a>b', true],
    ['a|b', true],
    ['o', false],
  ])('"%s": marked %s, no suggestions asked for', async (term, forbidden) => {
    input.focus();
    type(term);
    await pause(1000);
    expect(marked()).toBe(forbidden);
    expect(asked()).toEqual([]);
    expect(el.querySelector('app-suggestions')).toBeNull();

    // Enter runs no search with a forbidden character (one character may be searched for).
    await submit();
    expect(router.url.includes('/search')).toBe(!forbidden);

    type('oak');
    expect(marked()).toBe(false);
    await pause(300);
    expect(asked()).toEqual([{ pageSize: '8', query: 'oak' }]);
  });

  it('asks once the term stayed unchanged for 300 ms, within the category; the toggle asks again for the whole library', async () => {
    await inCategory('Doors');
    input.focus();
    type('oa');
    await pause(299);
    type('oak');
    await pause(299);
    expect(asked()).toEqual([]);
    await pause(1);
    expect(asked()).toEqual([{ pageSize: '8', query: 'oak', category: 'Doors' }]);
    expect(rows().map((r) => r.querySelector('.name')!.textContent!.replace(/\s/g, ' '))).toEqual([
      'oak one.rfa',
      'oak two.rfa',
    ]);
    expect(el.querySelector('[data-test="search-in-category"]')!.classList).toContain('selected');

    click('[data-test="search-in-all"]');
    await pause(300);
    expect(asked()).toEqual([
      { pageSize: '8', query: 'oak', category: 'Doors' },
      { pageSize: '8', query: 'oak' },
    ]);
    expect(el.querySelector('[data-test="search-in-all"]')!.classList).toContain('selected');
    expect(document.activeElement).toBe(input);
  });

  it('an invalid term hides the suggestions at once; no answer shows "no results"', async () => {
    input.focus();
    type('oak');
    await pause(300);
    expect(rows()).toHaveLength(2);
    type('oak/');
    expect(el.querySelector('app-suggestions')).toBeNull();
    suggestionsFor = () => [];
    type('oak');
    await pause(300);
    // Asked again: the earlier answer was dropped with the invalid term.
    expect(asked()).toHaveLength(2);
    expect(rows()).toHaveLength(0);
    expect(el.querySelector('[data-test="no-suggestions"]')).not.toBeNull();
  });

  it('another category or library empties the field and starts over, searching within the category when there is one', async () => {
    await inCategory('Doors');
    expect(search().categorySearch()).toBe(true);
    input.focus();
    type('oak');
    await pause(300);
    click('[data-test="search-in-all"]');
    expect(search().categorySearch()).toBe(false);

    await inCategory('Windows');
    expect(input.value).toBe('');
    expect(search().categorySearch()).toBe(true);

    type('ash');
    await inCategory(null);
    expect(input.value).toBe('');
    expect(search().categorySearch()).toBe(false);

    await inCategory('Doors');
    type('ash');
    await pause(300);
    click('[data-test="search-in-all"]');
    fixture.componentInstance.libraryId.set('l2');
    render();
    expect(input.value).toBe('');
    expect(search().categorySearch()).toBe(true);
  });

  it('Enter leaves the field and opens the results with the term, category, choice and a new search id', async () => {
    await inCategory('Doors');
    input.focus();
    type('oak door');
    await pause(300);
    await submit();
    const url = router.parseUrl(router.url);
    expect(router.url.split('?')[0]).toBe('/app/libraries/l1/search');
    expect(url.queryParams).toEqual({
      query: 'oak door',
      category: 'Doors',
      isCategorySearch: 'true',
      searchId: expect.stringMatching(
        /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
      ),
    });
    expect(document.activeElement).not.toBe(input);
    expect(el.querySelector('app-suggestions')).toBeNull();

    // The whole library, by the bottom bar's button.
    input.focus();
    render();
    click('[data-test="search-in-all"]');
    await pause(300);
    const first = url.queryParams['searchId'];
    click('[data-test="search-enter"]');
    await flush(50);
    const again = router.parseUrl(router.url).queryParams;
    expect(again).toMatchObject({
      query: 'oak door',
      category: 'Doors',
      isCategorySearch: 'false',
    });
    expect(again['searchId']).not.toBe(first);
  });

  it('Ctrl+F focuses the field; a click outside ends the focus state; clear keeps the focus, close goes back to the category page', async () => {
    await inCategory('Doors');
    document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true }),
    );
    render();
    expect(document.activeElement).toBe(input);
    type('oak');
    await pause(300);
    expect(el.querySelector('app-suggestions')).not.toBeNull();
    expect(el.querySelector('[data-test="library-search-clear"]')).not.toBeNull();

    input.blur();
    document.body.click();
    render();
    expect(el.querySelector('app-suggestions')).toBeNull();
    // Without the focus the text can still be closed, not cleared.
    expect(el.querySelector('[data-test="library-search-clear"]')).toBeNull();
    expect(el.querySelector('[data-test="library-search-close"]')).not.toBeNull();

    input.focus();
    render();
    click('[data-test="library-search-clear"]');
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    expect(sent).toEqual([new LibraryFileSearchClearClickedEvent('l1', 'oak')]);

    await router.navigateByUrl('/app/libraries/l1/search?query=ash');
    type('ash');
    click('[data-test="library-search-close"]');
    await flush(50);
    render();
    expect(router.url).toBe('/app/libraries/l1/categories/Doors');
    expect(input.value).toBe('');
    expect(sent.at(-1)).toEqual(new LibraryFileSearchCloseClickedEvent('l1', 'ash'));
  });

  it('names and categories from the service are shown as text', async () => {
    const markup = '<img src=x onerror="window.hacked=1"><b>bold</b>';
    suggestionsFor = () => [
      fileRecord('f1', `${markup}.rfa`, { category: markup, revitVersion: markup }),
    ];
    await inCategory(markup);
    input.focus();
    type('oak');
    await pause(300);
    expect(rows()).toHaveLength(1);
    expect(el.querySelector('app-suggestions img, app-suggestions b')).toBeNull();
    expect(rows()[0].textContent).toContain(`Revit ${markup}`);
    expect(el.querySelector('[data-test="search-in-category"]')!.textContent!.trim()).toBe(markup);
  });

  it('opening a suggestion shows its details and reports the term, category and count', async () => {
    suggestionsFor = (term) => [1, 2, 3].map((n) => fileRecord(`f${n}`, `${term} ${n}.rfa`));
    for (const [category, reported] of [
      ['Doors', 'Doors'],
      [null, null],
    ] as const) {
      await inCategory(category);
      input.focus();
      type('oak');
      await pause(300);
      (rows()[1] as HTMLElement).click();
      render();
      const details = fixture.debugElement.query(By.directive(LibraryFileDetailsComponent));
      expect(details.componentInstance.file()).toMatchObject({ id: 'f2', name: 'oak 2.rfa' });
      expect(details.componentInstance.libraryId()).toBe('l1');
      expect(el.querySelector('app-suggestions')).toBeNull();
      expect(sent.at(-1)).toEqual(
        new LibraryFileSearchSuggestionsClickedEvent('l1', 'oak', reported, 'f2', 3),
      );
      (details.componentInstance as LibraryFileDetailsComponent).onClose.emit();
      render();
      expect(fixture.debugElement.query(By.directive(LibraryFileDetailsComponent))).toBeNull();
    }
  });
});
