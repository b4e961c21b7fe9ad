import { TestBed } from '@angular/core/testing';
import { TranslateService } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibraryCategoryService, LibraryRefreshService } from '../library-category.service';
import { Library, LibraryFilePage, LibraryRefreshEvent } from '../library.models';
import { toFilePage, toLibraryFile } from '../library-records';
import { LibraryCategoryComponent } from './library-category.component';
import { LibraryFileCardComponent } from './library-file-card.component';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

const MARKUP = '<img src=x onerror="window.hacked=1">';

const rawFile = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `File ${id}.rfa`,
  size: 2048,
  category: 'Doors',
  revitVersion: '2024',
  thumbnailUrl: null,
  brand: null,
  ...extra,
});
const rawPage = (ids: string[], totalItems: number, nextCursor?: string) => ({
  items: ids.map((id) => rawFile(id)),
  totalItems,
  ...(nextCursor ? { nextCursor } : {}),
});
const page = (ids: string[], totalItems: number, nextCursor?: string): LibraryFilePage =>
  toFilePage(rawPage(ids, totalItems, nextCursor));

const LIBRARY: Library = {
  id: 'l1',
  name: 'Library',
  owner: { id: 'u1' },
  permissions: ['revitfamily.delete'],
};

describe('category page', () => {
  let far: ScriptedFarSide;
  let el: HTMLElement;
  let fixture: ReturnType<typeof TestBed.createComponent<LibraryCategoryComponent>>;
  let events: LibraryRefreshEvent[];
  let scrollResets: number;

  beforeEach(() => {
    far = new ScriptedFarSide();
    far.host.handlers['get_revit_instances'] = () => [];
    TestBed.configureTestingModule({
      providers: [...farSideTestProviders(far), LibraryCategoryService],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TelemetryService.prototype, 'send').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('en', { 'x-files': '{{ number }} files', all: 'All' });
    translate.use('en');
    events = [];
    TestBed.inject(LibraryRefreshService).refresh$.subscribe((e) => events.push(e));
    scrollResets = 0;
    TestBed.inject(LibraryCategoryService).scrollReset$.subscribe(() => scrollResets++);
  });
  afterEach(() => vi.restoreAllMocks());

  async function open(
    category: string,
    files: LibraryFilePage | null,
    recent: string[] = [],
    library: Library = LIBRARY,
  ) {
    fixture = TestBed.createComponent(LibraryCategoryComponent);
    fixture.componentRef.setInput('library', { ok: true, value: library });
    fixture.componentRef.setInput('category', category);
    fixture.componentRef.setInput('files', files ? { ok: true, value: files } : { ok: false });
    fixture.componentRef.setInput('recentUploads', {
      ok: true,
      value: recent.map((id) => toLibraryFile(rawFile(id))),
    });
    el = fixture.nativeElement;
    document.body.appendChild(el);
    await settle();
  }

  async function settle() {
    TestBed.tick();
    await flush(50);
    TestBed.tick();
  }

  const listIds = () =>
    [...el.querySelectorAll('.grid > library-file-card')].map((c) =>
      c.getAttribute('data-file-id'),
    );
  const recentIds = () =>
    [...el.querySelectorAll('library-recent-uploads .cards > library-file-card')].map((c) =>
      c.getAttribute('data-file-id'),
    );
  const total = () => el.querySelector('[data-test="files-total"]')?.textContent?.trim();
  const click = (selector: string) => el.querySelector<HTMLElement>(selector)!.click();

  /** Opens a card's menu, chooses delete and confirms in the dialog. */
  async function deleteThrough(card: string) {
    click(`${card} app-menu button.trigger`);
    await settle();
    click(`${card} [data-test="delete"]`);
    await settle();
    click(`${card} [data-test="confirm-delete"]`);
    await settle();
  }

  it('shows the resolved first page as it came, asking nothing more', async () => {
    await open('Doors', page(['a', 'b'], 2));
    expect(listIds()).toEqual(['a', 'b']);
    expect(total()).toBe('2 files');
    expect(el.querySelector('[data-test="category-name"]')!.textContent).toBe('Doors');
    expect(TestBed.inject(LibraryCategoryService).currentCategory()).toBe('Doors');
    // Category buttons only on "All"; no banner on a category.
    expect(el.querySelector('[data-test="category-link"]')).toBeNull();
    expect(el.querySelector('library-categories-banner')).toBeNull();
    expect(far.host.requests).toEqual([]);
  });

  it('an upload to this library reloads the first page in the current sort and scrolls up', async () => {
    await open('Doors', page(['a', 'b'], 2));
    TestBed.inject(LibraryCategoryService).changeSort('size-descending');
    await settle();
    far
      .take('/files/paginated', { sortField: 'Size', sortOrder: 'DESC' })
      .answer(json(rawPage(['b', 'a'], 2)));
    await settle();
    expect(listIds()).toEqual(['b', 'a']);
    expect(scrollResets).toBe(0);

    const refresh = TestBed.inject(LibraryRefreshService);
    refresh.refresh({ type: 'upload', libraryId: 'other' });
    refresh.refresh({ type: 'updateName', libraryId: 'l1' });
    await settle();
    expect(far.pending).toEqual([]);

    refresh.refresh({ type: 'upload', libraryId: 'l1' });
    await settle();
    const reload = far.take('/files/paginated', { sortField: 'Size', sortOrder: 'DESC' });
    expect(reload.url.searchParams.get('category')).toBe('Doors');
    expect(reload.url.searchParams.has('cursor')).toBe(false);
    reload.answer(json(rawPage(['c', 'b', 'a'], 3)));
    await settle();
    expect(listIds()).toEqual(['c', 'b', 'a']);
    expect(total()).toBe('3 files');
    expect(scrollResets).toBe(1);
  });

  it('on "All", every event of this library reloads the recent uploads; the banner goes at the second', async () => {
    await open('All', page(['a'], 1), []);
    expect(el.querySelector('library-categories-banner')).not.toBeNull();
    expect(el.querySelector('library-recent-uploads')).toBeNull();
    expect(el.querySelector('[data-test="category-link"]')).not.toBeNull();
    expect(TestBed.inject(LibraryCategoryService).currentCategory()).toBeNull();

    const refresh = TestBed.inject(LibraryRefreshService);
    refresh.refresh({ type: 'upload', libraryId: 'l1' });
    await settle();
    far.take('/files/paginated').answer(json(rawPage(['a', 'b'], 2)));
    far.take('/files/recentuploads').answer(json([rawFile('b')]));
    await settle();
    expect(recentIds()).toEqual(['b']);
    expect(el.querySelector('library-categories-banner')).not.toBeNull();

    refresh.refresh({ type: 'upload', libraryId: 'l1' });
    await settle();
    far.take('/files/paginated').answer(json(rawPage(['a', 'b', 'c'], 3)));
    far.take('/files/recentuploads').answer(json([rawFile('c'), rawFile('b')]));
    await settle();
    expect(recentIds()).toEqual(['c', 'b']);
    expect(el.querySelector('library-categories-banner')).toBeNull();
    expect(
      el.querySelector('library-recent-uploads [data-tour-step="0"]')!.getAttribute('data-file-id'),
    ).toBe('c');
  });

  it('no banner while the recent uploads could not be read', async () => {
    await open('All', page(['a'], 1));
    fixture.componentRef.setInput('recentUploads', { ok: false });
    await settle();
    expect(el.querySelector('library-categories-banner')).toBeNull();
    expect(listIds()).toEqual(['a']);
  });

  it('a deleted file leaves the list and the total at once, and everyone hears of it', async () => {
    await open('Doors', page(['a', 'b', 'c'], 120, 'next'));
    await deleteThrough('library-file-card[data-file-id="b"]');
    const request = far.take('/files/b');
    expect(request.req.method).toBe('DELETE');
    request.answer({ status: 204, body: '' });
    await settle();
    expect(listIds()).toEqual(['a', 'c']);
    expect(total()).toBe('119 files');
    expect(events).toEqual([{ type: 'deleteFile', libraryId: 'l1', fileId: 'b' }]);
    expect(document.querySelector('library-file-delete-modal')).toBeNull();
  });

  it('a failed delete keeps the dialog, the card and the total; a second try works', async () => {
    await open('All', page(['a', 'b'], 2), ['b', 'z']);
    const card = 'library-recent-uploads library-file-card[data-file-id="z"]';
    await deleteThrough(card);
    // Pressed again while the first is on its way: still one request.
    click(`${card} [data-test="confirm-delete"]`);
    await settle();
    far.take('/files/z').answer(json({ errors: [{ errorMessage: 'no' }] }, 500));
    await settle();
    expect(far.pending).toEqual([]);
    expect(el.querySelector(`${card} library-file-delete-modal`)).not.toBeNull();
    expect(recentIds()).toEqual(['b', 'z']);
    expect(total()).toBe('2 files');
    expect(events).toEqual([]);

    click(`${card} [data-test="confirm-delete"]`);
    await settle();
    far.take('/files/z').answer({ status: 204, body: '' });
    await settle();
    // A recent upload not (yet) in the list still counted in the library's total.
    expect(recentIds()).toEqual(['b']);
    expect(listIds()).toEqual(['a', 'b']);
    expect(total()).toBe('1 files');
    expect(events).toEqual([{ type: 'deleteFile', libraryId: 'l1', fileId: 'z' }]);
  });

  it('without the permission the menu offers the details only', async () => {
    await open('Doors', page(['a'], 1), [], { ...LIBRARY, permissions: ['upload'] });
    click('library-file-card app-menu button.trigger');
    await settle();
    expect(el.querySelector('[data-test="view-file"]')).not.toBeNull();
    expect(el.querySelector('[data-test="delete"]')).toBeNull();
  });

  it('a failed first page opens in an error state; a retry shows it', async () => {
    await open('Doors', null);
    expect(el.querySelector('[data-test="files-error"]')).not.toBeNull();
    expect(listIds()).toEqual([]);
    click('[data-test="retry"]');
    await settle();
    expect(el.querySelector('[data-test="files-error"]')).toBeNull();
    far.take('/files/paginated', { category: 'Doors' }).answer(json({}, 503));
    await settle();
    expect(el.querySelector('[data-test="files-error"]')).not.toBeNull();
    click('[data-test="retry"]');
    await settle();
    far.take('/files/paginated', { category: 'Doors' }).answer(json(rawPage(['a'], 1)));
    await settle();
    expect(el.querySelector('[data-test="files-error"]')).toBeNull();
    expect(listIds()).toEqual(['a']);
  });

  it("another category's failed first page never shows the previous category's files", async () => {
    await open('Doors', page(['a'], 1));
    fixture.componentRef.setInput('category', 'Windows');
    fixture.componentRef.setInput('files', { ok: false });
    await settle();
    expect(listIds()).toEqual([]);
    expect(el.querySelector('[data-test="files-error"]')).not.toBeNull();
    click('[data-test="retry"]');
    await settle();
    far.take('/files/paginated', { category: 'Windows' }).answer(json({}, 500));
    await settle();
    expect(listIds()).toEqual([]);
    expect(el.querySelector('[data-test="files-error"]')).not.toBeNull();
  });

  it('names, categories and brands from the service are text; missing ones leave gaps, not faults', async () => {
    const odd = toFilePage({
      items: [
        rawFile('m', {
          name: `${MARKUP}${'n'.repeat(255)}.rfa`,
          category: MARKUP,
          brand: { name: MARKUP, logoUrl: 'https://img.test/logo.png' },
        }),
        rawFile('n', {
          name: 'noextension',
          category: null,
          revitVersion: null,
          brand: null,
          size: -1,
        }),
      ],
      totalItems: 2,
    });
    await open('All', odd);
    expect(el.querySelector('img[src="x"]')).toBeNull();
    const [m, n] = [...el.querySelectorAll('.grid library-file-card')];
    // The middle cut shows spaces as no-break spaces.
    const shownName = m.querySelector('app-middle-truncate')!.textContent!.replace(/\s/g, ' ');
    expect(shownName.startsWith(MARKUP)).toBe(true);
    expect(m.querySelector('[data-test="category-link"]')!.textContent).toBe(MARKUP);
    expect(m.querySelector('[data-test="category-link"]')!.getAttribute('href')).toBe(
      `/app/libraries/l1/categories/${encodeURIComponent(MARKUP)}`,
    );
    expect(m.querySelector('.extension')!.textContent).toBe('RFA');
    expect(n.querySelector('[data-test="category-link"]')).toBeNull();
    expect(n.querySelector('[data-test="revit-badge"]')).toBeNull();
    expect(n.querySelector('img.brand')).toBeNull();
    expect(n.querySelector('.extension')).toBeNull();
    expect(n.querySelector('img.thumbnail')!.getAttribute('src')).toBe(
      'assets/icons/icon-32-image.svg',
    );
  });

  it('opening a card reports it and opens the details; a static card does neither', async () => {
    const send = vi.mocked(TelemetryService.prototype.send);
    await open('Doors', page(['a'], 1));
    click('library-file-card .card');
    await settle();
    expect(el.querySelector('library-file-details')).not.toBeNull();
    expect(send.mock.calls.map(([e]) => ({ ...e }))).toEqual([
      { eventName: 'Library_File_Clicked', library_id: 'l1', file_id: 'a', file_type: 'rfa' },
    ]);

    const card = TestBed.createComponent(LibraryFileCardComponent);
    card.componentRef.setInput('library', LIBRARY);
    card.componentRef.setInput('file', toLibraryFile(rawFile('s')));
    card.componentRef.setInput('static', true);
    await settle();
    card.nativeElement.querySelector('.card').click();
    await settle();
    expect(card.nativeElement.querySelector('library-file-details')).toBeNull();
    expect(card.nativeElement.querySelector('app-menu')).toBeNull();
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('Enter opens a card from the card itself, not from the category link inside it', async () => {
    await open('All', page(['a'], 1));
    const enter = () => new KeyboardEvent('keydown', { key: 'Enter', bubbles: true });
    el.querySelector('[data-test="category-link"]')!.dispatchEvent(enter());
    await settle();
    expect(el.querySelector('library-file-details')).toBeNull();
    el.querySelector('library-file-card .card')!.dispatchEvent(enter());
    await settle();
    expect(el.querySelector('library-file-details')).not.toBeNull();
  });

  it('a card of a search result also reports the search', async () => {
    const send = vi.mocked(TelemetryService.prototype.send);
    const card = TestBed.createComponent(LibraryFileCardComponent);
    card.componentRef.setInput('library', LIBRARY);
    card.componentRef.setInput('file', toLibraryFile(rawFile('f', { name: 'Plan.RVT' })));
    card.componentRef.setInput('searchId', 's-1');
    await settle();
    card.nativeElement.querySelector('.card').click();
    await settle();
    expect(send.mock.calls.map(([e]) => ({ ...e }))).toEqual([
      { eventName: 'Library_File_Clicked', library_id: 'l1', file_id: 'f', file_type: 'rvt' },
      {
        eventName: 'Library_File_Search_File_Clicked',
        library_id: 'l1',
        search_id: 's-1',
        file_id: 'f',
      },
    ]);
  });
});
