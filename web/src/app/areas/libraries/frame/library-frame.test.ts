import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { Component, provideZonelessChangeDetection } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import {
  Router,
  Routes,
  provideRouter,
  withComponentInputBinding,
  withRouterConfig,
} from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { NativeHttpBackend } from '../../../core/http/native-http-backend';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { HOST } from '../../../host/host';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../../testing/fake-host';
import { LibrariesService } from '../libraries.service';
import { LibraryCategoryService, LibraryRefreshService } from '../library-category.service';
import { categoriesResolver, libraryResolver, usersResolver } from '../library.resolvers';
import { LibraryNavbarInviteClickedEvent } from '../library-telemetry';
import { LibraryCategoriesComponent } from './library-categories.component';

@Component({ template: `<div class="tall" style="height: 5000px">page</div>` })
class Page {}

// The area's route tree around the frame, with blank pages in it.
const routes: Routes = [
  {
    path: 'libraries',
    children: [
      {
        path: ':libraryId',
        resolve: { library: libraryResolver },
        children: [
          {
            path: '',
            component: LibraryCategoriesComponent,
            resolve: { categories: categoriesResolver, users: usersResolver },
            children: [
              { path: 'categories/:category', component: Page },
              { path: 'search', component: Page },
              { path: 'settings', component: Page },
            ],
          },
        ],
      },
    ],
  },
];

const API = TEST_CONFIG.api.library;
const ok = (body: unknown): FakeResponse => ({ status: 200, body: JSON.stringify(body) });
const lib = (id: string, name: string, permissions: string[] = []) => ({
  id,
  name,
  owner: { id: 'u-own', firstName: 'Olga', lastName: 'Owner' },
  permissions,
  usedSpace: 2048,
  numberOfFiles: 7,
});

describe('the library page frame', () => {
  let host: FakeHost;
  let answers: Record<string, (req: SentRequest) => FakeResponse>;
  let harness: RouterTestingHarness;
  let el: HTMLElement;

  beforeEach(async () => {
    localStorage.clear();
    localStorage.setItem('spaces-with-new-files', JSON.stringify(['l1', 'l2']));
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    answers = {
      [`${API}/libraries`]: () =>
        ok([lib('l1', 'Studio', ['invitation.read']), lib('l2', 'Shared')]),
      [`${API}/libraries/l1`]: () => ok(lib('l1', 'Studio', ['invitation.read'])),
      [`${API}/libraries/l2`]: () => ok(lib('l2', 'Shared')),
      [`${API}/libraries/l1/categories`]: () =>
        ok([
          { name: 'Doors', numberOfFiles: 3 },
          { name: '<b>Bold</b>', numberOfFiles: 4 },
        ]),
      [`${API}/libraries/l2/categories`]: () => ok([]),
      [`${API}/libraries/l1/users`]: () => ok([]),
      [`${API}/libraries/l2/users`]: () => ok([]),
    };
    host.respond = (req) =>
      req.method === 'GET' ? (answers[req.url]?.(req) ?? { status: 404 }) : { status: 404 };
    TestBed.configureTestingModule({
      providers: [
        provideZonelessChangeDetection(),
        provideHttpClient(withNoXsrfProtection()),
        { provide: HttpBackend, useExisting: NativeHttpBackend },
        provideTranslateService({ lang: 'en', fallbackLang: 'en' }),
        provideRouter(
          routes,
          withComponentInputBinding(),
          withRouterConfig({ paramsInheritanceStrategy: 'always' }),
        ),
        { provide: HOST, useValue: host.asHost() },
        // The area provides it on its route; one for the whole test here.
        LibraryCategoryService,
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    TestBed.inject(TranslateService).setTranslation('en', {
      all: 'All',
      'x-files': '{{ number }} files',
      retry: 'Try again',
      'navbar.invite.no-permissions': 'No permission to invite',
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    harness = await RouterTestingHarness.create();
    el = harness.fixture.nativeElement as HTMLElement;
  });

  afterEach(() => vi.restoreAllMocks());

  async function go(url: string) {
    await harness.navigateByUrl(url);
    await settle();
  }

  async function settle() {
    await flush(50);
    harness.detectChanges();
    await flush(20);
    harness.detectChanges();
  }

  const text = (selector: string) => el.querySelector(selector)?.textContent?.trim() ?? null;
  const rows = () =>
    [...el.querySelectorAll<HTMLAnchorElement>('library-categories-sidebar a[data-category]')].map(
      (a) => [
        a.dataset['category'],
        `${a.querySelector('.label')!.textContent!.trim()} ${a.querySelector('.count')!.textContent!.trim()}`,
        a.classList.contains('active'),
      ],
    );
  const gets = (url: string) =>
    host.requests.filter((r) => r.method === 'GET' && r.url === `${API}${url}`).length;

  it('shows the library, its categories with "All" first, and clears its new-file mark', async () => {
    await go('/libraries/l1/categories/Doors');
    expect(text('[data-test="library-name"]')).toBe('Studio');
    expect(text('[data-test="library-used-space"]')).toBe('2 kB');
    expect(text('[data-test="library-files"]')).toBe('7 files');
    expect(rows()).toEqual([
      ['All', 'All 7', false],
      ['Doors', 'Doors 3', true],
      // Names from the service are text.
      ['<b>Bold</b>', '<b>Bold</b> 4', false],
    ]);
    expect(el.querySelector('library-categories-sidebar b')).toBeNull();
    expect(el.querySelector('library-categories-sidebar [data-tour-step="2"]')).not.toBeNull();
    expect(JSON.parse(localStorage.getItem('spaces-with-new-files')!)).toEqual(['l2']);

    // Settings and search have no category list; the categories bring it back.
    await go('/libraries/l1/settings');
    expect(el.querySelector('library-categories-sidebar')).toBeNull();
    await go('/libraries/l1/search?query=door');
    expect(el.querySelector('library-categories-sidebar')).toBeNull();
    await go('/libraries/l1/categories/All');
    expect(rows()[0]).toEqual(['All', 'All 7', true]);
  });

  it('"All" counts the files without a category too: the library\'s own number', async () => {
    // l2 holds 7 files, none of them in a category.
    await go('/libraries/l2/categories/All');
    expect(text('[data-test="library-files"]')).toBe('7 files');
    expect(rows()).toEqual([['All', 'All 7', true]]);
  });

  it('another library in the same frame clears its mark and starts from the default sort', async () => {
    await go('/libraries/l1/categories/All');
    const state = TestBed.inject(LibraryCategoryService);
    state.changeSort('name-descending');
    const sortBefore = state.sort();
    await go('/libraries/l1/settings');
    expect(state.sort()).toEqual(sortBefore);
    await go('/libraries/l2/categories/All');
    expect(text('[data-test="library-name"]')).toBe('Shared');
    expect(state.sort()).not.toEqual(sortBefore);
    expect(JSON.parse(localStorage.getItem('spaces-with-new-files')!)).toEqual([]);
  });

  it('every refresh event reloads the categories, the library and the list; a failed reload keeps the page', async () => {
    await go('/libraries/l1/categories/All');
    const before = [gets('/libraries/l1/categories'), gets('/libraries/l1'), gets('/libraries')];
    answers[`${API}/libraries/l1`] = () => ok({ ...lib('l1', 'Renamed'), numberOfFiles: 8 });
    answers[`${API}/libraries/l1/categories`] = () => ok([{ name: 'Doors', numberOfFiles: 8 }]);

    TestBed.inject(LibraryRefreshService).refresh({ type: 'updateName', libraryId: 'l1' });
    await settle();
    expect([gets('/libraries/l1/categories'), gets('/libraries/l1'), gets('/libraries')]).toEqual(
      before.map((n) => n + 1),
    );
    expect(text('[data-test="library-name"]')).toBe('Renamed');
    expect(rows()).toEqual([
      ['All', 'All 8', true],
      ['Doors', 'Doors 8', false],
    ]);

    answers[`${API}/libraries/l1`] = () => ({ status: 500 });
    answers[`${API}/libraries/l1/categories`] = () => ({ status: 500 });
    TestBed.inject(LibraryRefreshService).refresh({
      type: 'deleteFile',
      libraryId: 'l1',
      fileId: 'f',
    });
    await settle();
    expect(text('[data-test="library-name"]')).toBe('Renamed');
    expect(rows().length).toBe(2);
  });

  it('opens in an error state when a part could not be loaded, and its retry loads the page', async () => {
    answers[`${API}/libraries/l1/categories`] = () => ({ status: 503 });
    await go('/libraries/l1/categories/All');
    expect(el.querySelector('[data-test="library-error"]')).not.toBeNull();
    expect(el.querySelector('library-categories-header')).toBeNull();

    answers[`${API}/libraries/l1/categories`] = () => ok([{ name: 'Doors', numberOfFiles: 3 }]);
    el.querySelector<HTMLButtonElement>('[data-test="retry"]')!.click();
    await settle();
    expect(el.querySelector('[data-test="library-error"]')).toBeNull();
    expect(rows().map((r) => r[0])).toEqual(['All', 'Doors']);
  });

  it('the content returns to its top after every navigation and when a page asks', async () => {
    await go('/libraries/l1/categories/All');
    const content = el.querySelector<HTMLElement>('[data-test="library-content"]')!;
    content.scrollTop = 400;
    await go('/libraries/l1/categories/Doors');
    expect(content.scrollTop).toBe(0);
    content.scrollTop = 400;
    TestBed.inject(LibraryCategoryService).scrollReset();
    expect(content.scrollTop).toBe(0);
  });

  it("the invite button follows the shown library's permission and opens its settings", async () => {
    const sent: unknown[] = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    await firstValueFrom(TestBed.inject(LibrariesService).getLibraries$());
    const invite = () => el.querySelector<HTMLButtonElement>('[data-test="invite-button"]')!;

    await go('/libraries/l2/categories/All');
    expect(invite().disabled).toBe(true);
    expect(invite().closest('[data-tour-step="3"]')).not.toBeNull();

    await go('/libraries/l1/categories/All');
    expect(invite().disabled).toBe(false);
    invite().click();
    await settle();
    expect(sent).toEqual([new LibraryNavbarInviteClickedEvent('l1')]);
    expect(TestBed.inject(Router).url).toBe('/libraries/l1/settings');
  });
});
