import { ComponentFixture, TestBed } from '@angular/core/testing';
import { signal } from '@angular/core';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { BundledTranslationLoader } from '../../../core/i18n/translation-loader';
import { ImportRecord, ImportsPage, OPEN_SYNC_MODAL, Project } from '../project.models';
import { ProjectStore } from '../project/project.store';
import { SyncHistoryStore } from '../project/sync-history.store';
import { ProjectSyncHistoryComponent } from './project-sync-history.component';

/** The project page's record, as far as the history reads it. */
class FakeProjectStore {
  readonly project = signal<Project | null>({
    id: 'p1',
    name: 'Harbour',
    budget: 100_000,
    gfa: 1_000,
  });
}

/**
 * Pages of five syncs held in memory. Like the store it stands in for, a
 * request marks the store loading and a failed one leaves it so, keeping the
 * page shown before and naming the page in `failedPage`.
 */
class FakeHistoryStore {
  readonly imports = signal<ImportsPage | null>(null);
  readonly isLoadingImports = signal(true);
  readonly failedPage = signal<number | null>(null);
  pages: ImportRecord[][] = [];
  failing = new Set<number>();
  requested: number[] = [];

  async getImports(page = 1): Promise<void> {
    this.requested.push(page);
    this.isLoadingImports.set(true);
    this.failedPage.set(null);
    await Promise.resolve();
    if (this.failing.has(page)) {
      this.failedPage.set(page);
      return;
    }
    this.imports.set({
      data: this.pages[page - 1] ?? [],
      meta: { page, totalPages: this.pages.length || 1 },
    });
    this.isLoadingImports.set(false);
  }
}

const sync = (id: string, carbonGFA: number | null = 80): ImportRecord => ({
  id,
  status: 'DONE',
  createdAt: '2026-12-14T09:05:00',
  carbon: 120_000,
  carbonGFA,
  mappedObjects: 80,
  unmappedObjects: 20,
  originalFilename: `${id}.rvt`,
  viewName: '3D',
});

const threePages = () =>
  [0, 1, 2].map((p) => Array.from({ length: p === 2 ? 2 : 5 }, (_, i) => sync(`s${p * 5 + i}`)));

describe('app-project-sync-history', () => {
  let fixture: ComponentFixture<ProjectSyncHistoryComponent>;
  let history: FakeHistoryStore;
  let projects: FakeProjectStore;

  const el = (test: string) =>
    fixture.nativeElement.querySelector(`[data-test="${test}"]`) as HTMLElement | null;
  const all = (test: string) =>
    fixture.nativeElement.querySelectorAll(`[data-test="${test}"]`).length as number;
  const button = (test: string) => el(test) as HTMLButtonElement;
  async function settle() {
    for (let i = 0; i < 5; i++) await fixture.whenStable();
  }
  async function press(test: string) {
    button(test).click();
    await settle();
  }

  beforeEach(async () => {
    // The chart draws with the real library; jsdom has no layout or canvas to measure text with.
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
    history = new FakeHistoryStore();
    projects = new FakeProjectStore();
    TestBed.configureTestingModule({
      providers: [
        provideNoopAnimations(),
        provideTranslateService({
          lang: 'en',
          loader: provideTranslateLoader(BundledTranslationLoader),
        }),
        { provide: ProjectStore, useValue: projects },
        { provide: SyncHistoryStore, useValue: history },
      ],
    });
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
    fixture = TestBed.createComponent(ProjectSyncHistoryComponent);
    await settle();
  });

  afterEach(() => vi.unstubAllGlobals());

  it('shows placeholders with paging off while the first page loads', async () => {
    expect(all('placeholder-row')).toBe(10);
    expect(el('placeholder-bars')?.querySelectorAll('app-skeleton').length).toBe(5);
    expect(button('newer').disabled).toBe(true);
    expect(button('older').disabled).toBe(true);

    // Loaded syncs, but no project yet: still loading.
    projects.project.set(null);
    history.pages = threePages();
    await history.getImports(1);
    await settle();
    expect(all('placeholder-row')).toBe(10);
    projects.project.set({ id: 'p1', name: 'Harbour' });
    await settle();
    expect(all('placeholder-row')).toBe(0);
    expect(all('sync-row')).toBe(5);
    expect(el('sync-history-chart')).not.toBeNull();
  });

  it('pages through older and newer syncs within the pages there are', async () => {
    history.pages = threePages();
    await history.getImports(1);
    await settle();
    expect(button('newer').disabled).toBe(true);
    expect(button('older').disabled).toBe(false);

    await press('older');
    expect(button('newer').disabled).toBe(false);
    expect(button('older').disabled).toBe(false);
    await press('older');
    expect(history.imports()?.meta.page).toBe(3);
    expect(button('older').disabled).toBe(true);
    expect(all('sync-row')).toBe(2);

    await press('newer');
    expect(history.requested).toEqual([1, 2, 3, 2]);
    expect(all('sync-row')).toBe(5);
  });

  it('offers a retry when a page cannot be read, and shows the page once it can', async () => {
    history.pages = threePages();
    await history.getImports(1);
    await settle();
    history.failing.add(2);

    await press('older');
    expect(el('load-failed')).not.toBeNull();
    expect(all('placeholder-row')).toBe(0);
    expect(button('older').disabled).toBe(true);

    await press('retry');
    expect(el('load-failed')).not.toBeNull();
    history.failing.clear();
    await press('retry');
    expect(el('load-failed')).toBeNull();
    expect(history.requested).toEqual([1, 2, 2, 2]);
    expect(history.imports()?.meta.page).toBe(2);
    expect(all('sync-row')).toBe(5);
  });

  it('offers a retry when the first page, which the store loads itself, cannot be read', async () => {
    history.failing.add(1);
    await history.getImports(1);
    await settle();
    expect(el('load-failed')).not.toBeNull();
    history.failing.clear();
    await press('retry');
    expect(el('load-failed')).toBeNull();
  });

  it('drops the failure once the store shows a page again', async () => {
    history.pages = threePages();
    await history.getImports(1);
    await settle();
    history.failing.add(2);
    await press('older');
    expect(el('load-failed')).not.toBeNull();

    // A sync elsewhere on the page reloads the newest syncs.
    await history.getImports(1);
    await settle();
    expect(el('load-failed')).toBeNull();
    expect(button('older').disabled).toBe(false);
  });

  it('leads a project without syncs to connecting its model', async () => {
    await history.getImports(1);
    await settle();
    expect(el('sync-history')).toBeNull();
    const empty = el('sync-history-empty')!;
    expect(empty.querySelector('img')?.getAttribute('src')).toBe(
      'assets/illustrations/no-sync.png',
    );
    expect(empty.textContent).toContain('No syncs yet');

    const events: unknown[] = [];
    const listener = (e: Event) => events.push((e as CustomEvent).detail);
    document.addEventListener(OPEN_SYNC_MODAL, listener);
    try {
      await press('connect');
    } finally {
      document.removeEventListener(OPEN_SYNC_MODAL, listener);
    }
    expect(events).toEqual([{ source: 'connect' }]);
  });

  it('shows the rows of a page whose answer is partly unreadable', async () => {
    history.imports.set({
      data: [null, sync('a'), 'junk'] as unknown as ImportRecord[],
      meta: { page: Number.NaN, totalPages: -3 },
    });
    history.isLoadingImports.set(false);
    await settle();
    expect(all('sync-row')).toBe(1);
    expect(button('newer').disabled).toBe(true);
    expect(button('older').disabled).toBe(true);
  });
});
