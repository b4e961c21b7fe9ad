import { Component, signal } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Subject } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ToastMarkup } from '../../../core/toaster/toast-markup';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { afterPaint } from '../../../ui/util/util';
import { ViewerService } from '../../../ui/viewer/viewer.service';
import { LibraryDownloadService } from '../library-download.service';
import { LibraryFile } from '../library.models';
import { toLibraryFile } from '../library-records';
import {
  FIRST_ROWS,
  LibraryFileDetailsComponent,
  NO_IMAGE,
} from './library-file-details.component';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

@Component({
  imports: [LibraryFileDetailsComponent],
  template: `@if (file(); as f) {
    <library-file-details [libraryId]="'lib1'" [file]="f" (onClose)="closed = closed + 1" />
  }`,
})
class Host {
  readonly file = signal<LibraryFile | null>(null);
  closed = 0;
}

const BASE = TEST_CONFIG.api.library;
const typeUrl = (i: number) => `https://blob.test/lib1/types/${i}.json?sig=s${i}`;
const types = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ name: `Type ${i + 1}`, parameterUrl: typeUrl(i) }));
const family = (n: number, extra: Record<string, unknown> = {}) => ({
  created: '2026-03-04T10:00:00Z',
  imageUrl: 'https://blob.test/lib1/image.png?sig=i',
  data: { $type: 'rfa', types: types(n), ...extra },
});
const groups = (width: string, url = 'https://example.test/spec') => [
  {
    name: 'Dimensions',
    parameters: [
      { name: 'Width', value: width },
      { name: 'Depth', value: '' },
    ],
  },
  { name: 'Identity', parameters: [{ name: 'URL', value: url }] },
];

describe('library-file-details', () => {
  let far: ScriptedFarSide;
  let fixture: ComponentFixture<Host>;
  let viewer: {
    init: ReturnType<typeof vi.fn>;
    resize: () => void;
    destroy: ReturnType<typeof vi.fn>;
  };

  function setUp(
    instances: unknown[] = [
      { instance_id: 'rvt-1', revit_version: '2025', active_document: 'a.rvt', views: [] },
    ],
  ) {
    far = new ScriptedFarSide();
    far.host.handlers['get_revit_instances'] = () => instances;
    far.host.handlers['open_external_url'] = () => null;
    viewer = {
      init: vi.fn(() => Promise.resolve(true)),
      resize: () => undefined,
      destroy: vi.fn(),
    };
    TestBed.configureTestingModule({
      providers: [...farSideTestProviders(far), { provide: ViewerService, useValue: viewer }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    fixture = TestBed.createComponent(Host);
  }
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  async function settle() {
    for (let i = 0; i < 4; i++) {
      await flush(40);
      fixture.detectChanges();
    }
  }

  async function open(name = 'Door.rfa', fields: Record<string, unknown> = {}) {
    fixture.componentInstance.file.set(
      toLibraryFile({ id: 'f1', name, size: 1536, revitVersion: '2024', ...fields }),
    );
    await settle();
  }

  /** Answers the details request, then the first type's parameters when asked. */
  async function answerDetails(details: unknown, firstGroups: unknown = groups('900 mm')) {
    far.take('/libraries/lib1/files/f1').answer(json(details));
    await settle();
    if (far.pending.some((p) => p.url.pathname.endsWith('/types/0.json'))) {
      far.take('/types/0.json').answer(json(firstGroups));
      await settle();
    }
  }

  const root = () => fixture.nativeElement as HTMLElement;
  const all = (test: string) => [...root().querySelectorAll<HTMLElement>(`[data-test="${test}"]`)];
  const one = (test: string) => root().querySelector<HTMLButtonElement>(`[data-test="${test}"]`);
  const values = () => all('parameter-value').map((v) => v.textContent?.trim());
  const actions = () =>
    ['load-family', 'load-type', 'open', 'download'].filter((a) => one(a) !== null);

  it.each<[string, string, unknown, string[], boolean]>([
    ['a family of one type', 'Door.rfa', family(1), ['load-family', 'download'], true],
    [
      'a family of three types',
      'Door.rfa',
      family(3),
      ['load-family', 'load-type', 'download'],
      true,
    ],
    [
      'a project',
      'House.rvt',
      { created: null, data: { $type: 'rvt' } },
      ['open', 'download'],
      false,
    ],
    [
      'a PDF',
      'Plan.pdf',
      { created: null, imageUrl: null, data: { $type: 'pdf' } },
      ['download'],
      false,
    ],
    ['an answer without data', 'Door.rfa', { created: 'not a date' }, ['download'], false],
  ])(
    'offers the actions of %s, and tabs only for a family',
    async (_, name, details, expected, tabs) => {
      setUp();
      await open(name);
      await answerDetails(details);
      expect(actions()).toEqual(expected);
      expect(one('tab-image') !== null).toBe(tabs);
      if (!tabs) {
        // Not a family: its picture, without type panels.
        expect(
          root().querySelector<HTMLImageElement>('[data-test="picture"]')!.getAttribute('src'),
        ).toBe((details as { imageUrl?: string }).imageUrl ?? NO_IMAGE);
        expect(one('type-filter')).toBeNull();
      }
    },
  );

  it('writes the header: version, extension, size and the created date; names stay text', async () => {
    setUp();
    await open('<img src=x onerror=alert(1)>.rfa');
    await answerDetails(family(1));
    expect(root().querySelector('h2')!.textContent).toBe('<img src=x onerror=alert(1)>.rfa');
    const facts = [...one('file-facts')!.children].map((c) =>
      c.textContent!.replace(/\s+/g, ' ').trim(),
    );
    expect(facts.filter(Boolean)).toEqual([
      'Revit 2024',
      'RFA',
      '2 kB',
      'rfa-detail-view.header.last-modified Mar 4, 2026',
    ]);
    expect(root().querySelectorAll('.dot').length).toBe(3);
    expect(root().querySelector('img[src="x"]')).toBeNull();
  });

  it('without a version or types shows no badge, no panels and nothing loading', async () => {
    setUp();
    await open('Door.rfa', { revitVersion: null });
    await answerDetails(family(0));
    expect(one('file-facts')!.textContent).not.toContain('Revit');
    expect(one('type-filter')).toBeNull();
    expect(root().querySelector('app-loading')).toBeNull();
    expect(far.pending).toEqual([]);
  });

  it('shows the first type selected, and a late answer for a type no longer selected never shows', async () => {
    setUp();
    await open();
    far.take('/libraries/lib1/files/f1').answer(json(family(3)));
    await settle();
    const rows = all('type-row');
    expect(rows.map((r) => r.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      'rfa-detail-view.types.collapsed-text 1 Type 1',
      'rfa-detail-view.types.collapsed-text 2 Type 2',
      'rfa-detail-view.types.collapsed-text 3 Type 3',
    ]);
    expect(rows[0].classList).toContain('selected');
    // Type 1's parameters are still on their way when Type 3 is chosen.
    const first = far.take('/types/0.json');
    expect(first.req.headers.some(([k]) => k.toLowerCase() === 'authorization')).toBe(false);
    rows[2].click();
    await settle();
    expect(all('type-row')[2].classList).toContain('selected');
    const third = far.take('/types/2.json');
    expect(far.cancelledRids()).toContain(first.rid);
    first.answer(json(groups('700 mm')));
    await settle();
    expect(values()).not.toContain('700 mm');
    third.answer(json(groups('1100 mm')));
    await settle();
    expect(values()).toEqual(['1100 mm', 'https://example.test/spec']);
  });

  it('flashes the values another type changed, and only those', async () => {
    setUp();
    await open();
    await answerDetails(family(2));
    const flashing = () =>
      all('parameter-value')
        .filter((v) => v.classList.contains('flash'))
        .map((v) => v.textContent);
    expect(flashing()).toEqual([]);
    all('type-row')[1].click();
    await settle();
    far.take('/types/1.json').answer(json(groups('1000 mm')));
    await settle();
    expect(flashing()).toEqual(['1000 mm']);
    // The same file handed over again is not asked for again.
    fixture.componentInstance.file.update((f) => ({ ...f! }));
    await settle();
    expect(far.pending).toEqual([]);
    expect(all('type-row')[1].classList).toContain('selected');
  });

  it('filters types by name, keeping their positions', async () => {
    setUp();
    await open();
    await answerDetails(family(12));
    const filter = one('type-filter') as unknown as HTMLInputElement;
    filter.value = 'type 1';
    filter.dispatchEvent(new Event('input'));
    await settle();
    expect(all('type-row').map((r) => r.querySelector('.position')!.textContent!.trim())).toEqual([
      'rfa-detail-view.types.collapsed-text 1',
      'rfa-detail-view.types.collapsed-text 10',
      'rfa-detail-view.types.collapsed-text 11',
      'rfa-detail-view.types.collapsed-text 12',
    ]);
  });

  it('hides empty values until the toggle is off, and opens a link through the host', async () => {
    setUp();
    await open();
    await answerDetails(family(1));
    expect(values()).toEqual(['900 mm', 'https://example.test/spec']);
    const toggle = one('hide-empty') as unknown as HTMLInputElement;
    toggle.click();
    await settle();
    expect(values()).toEqual(['', '900 mm', 'https://example.test/spec']);
    root().querySelector<HTMLAnchorElement>('a.external-link')!.click();
    await settle();
    expect(far.host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: 'https://example.test/spec' },
    ]);
  });

  it('shows a type of thousands of parameters at once in part, then all of them a batch per frame', async () => {
    setUp();
    await open();
    const many = [
      {
        name: 'Big',
        parameters: Array.from({ length: 1200 }, (_, i) => ({
          name: `P${String(i).padStart(4, '0')}`,
          value: String(i),
        })),
      },
    ];
    await answerDetails(family(1), many);
    expect(values().length).toBe(FIRST_ROWS);
    for (let i = 0; i < 20 && values().length < 1200; i++) {
      await new Promise((r) => setTimeout(r, 20));
      fixture.detectChanges();
    }
    expect(values().length).toBe(1200);
    expect(values().at(-1)).toBe('1199');
  });

  it('saves both panel states on every collapse and open', async () => {
    setUp();
    localStorage.setItem(
      'family-detail-view-panels',
      JSON.stringify({ leftPanelOpen: true, rightPanelOpen: false }),
    );
    await open();
    await answerDetails(family(2));
    expect(one('info-panel' as never)).toBeNull();
    const stored = () => JSON.parse(localStorage.getItem('family-detail-view-panels')!);
    one('collapse-types')!.click();
    await settle();
    expect(stored()).toEqual({ leftPanelOpen: false, rightPanelOpen: false });
    expect(one('expand-types')!.textContent).toContain('Type 1');
    one('expand-info')!.click();
    await settle();
    expect(stored()).toEqual({ leftPanelOpen: false, rightPanelOpen: true });
    one('expand-types')!.click();
    await settle();
    expect(stored()).toEqual({ leftPanelOpen: true, rightPanelOpen: true });
    expect(all('type-row').length).toBe(2);
  });

  it('loads one type or the whole family into the current instance; each button leaves its loading state at the end', async () => {
    setUp();
    const ends: Subject<void>[] = [];
    const loadFamily = vi
      .spyOn(TestBed.inject(LibraryDownloadService), 'loadFamily$')
      .mockImplementation(() => {
        ends.push(new Subject<void>());
        return ends.at(-1)!;
      });
    await open();
    await answerDetails(family(3));
    all('type-row')[1].click();
    await settle();
    one('load-type')!.click();
    await settle();
    expect(loadFamily).toHaveBeenLastCalledWith('f1', 'lib1', 'rvt-1', 'Type 2');
    expect(one('load-type')!.classList).toContain('loading');
    one('load-family')!.click();
    await settle();
    expect(loadFamily).toHaveBeenLastCalledWith('f1', 'lib1', 'rvt-1', undefined);
    ends[0].complete();
    await settle();
    expect(one('load-type')!.classList).not.toContain('loading');
    expect(one('load-family')!.classList).toContain('loading');
    ends[1].complete();
    await settle();
    expect(one('load-family')!.classList).not.toContain('loading');
  });

  it('keeps the Revit actions off without an active document', async () => {
    setUp([{ instance_id: 'rvt-1', revit_version: '2025', active_document: null, views: [] }]);
    await open();
    await answerDetails(family(2));
    expect(one('load-family')!.hasAttribute('disabled')).toBe(true);
    expect(one('load-type')!.hasAttribute('disabled')).toBe(true);
  });

  it.each(['download', 'open'] as const)(
    'ignores a second %s press while the first runs, and leaves loading when it ends',
    async (action) => {
      setUp();
      const end = new Subject<boolean>();
      const service = TestBed.inject(LibraryDownloadService);
      const run = vi
        .spyOn(service, action === 'download' ? 'downloadLibraryFile$' : 'openProject$')
        .mockReturnValue(end);
      await open('House.rvt');
      await answerDetails({ created: null, data: { $type: 'rvt' } });
      one(action)!.click();
      one(action)!.click();
      await settle();
      expect(run).toHaveBeenCalledTimes(1);
      expect(one(action)!.classList).toContain('loading');
      end.next(false);
      end.complete();
      await settle();
      expect(one(action)!.classList).not.toContain('loading');
    },
  );

  it('after a failed request shows the error with a retry that asks again', async () => {
    setUp();
    await open();
    far.take('/libraries/lib1/files/f1').answer(json({}, 500));
    await settle();
    expect(one('details-error')).not.toBeNull();
    expect(one('download')).not.toBeNull();
    one('retry')!.click();
    await settle();
    expect(root().querySelector('app-loading')).not.toBeNull();
    await answerDetails(family(2));
    expect(one('details-error')).toBeNull();
    expect(all('type-row').length).toBe(2);
  });

  it('starts the viewer on the preview without the bearer token once the details are drawn; a failure says so; closing destroys it', async () => {
    setUp();
    viewer.init.mockResolvedValue(false);
    await open();
    await answerDetails(family(1, { preview: { url: 'https://blob.test/p.zip?sig=p' } }));
    expect(one('tab-preview')!.getAttribute('aria-selected')).toBe('true');
    // The details show first; the viewer starts after they have been drawn.
    expect(root().querySelectorAll('[data-test="type-row"]')).toHaveLength(1);
    expect(viewer.init).not.toHaveBeenCalled();
    await afterPaint();
    await settle();
    expect(viewer.init).toHaveBeenCalledWith(
      expect.any(HTMLElement),
      'https://blob.test/p.zip?sig=p',
      'Z',
      true,
    );
    const toasts = TestBed.inject(ToasterService).toasts();
    expect(toasts.map((t) => (t.title instanceof ToastMarkup ? t.title.html : t.title))).toEqual([
      'rfa-detail-view.3d-preview.error',
    ]);
    one('tab-image')!.click();
    await settle();
    expect(root().querySelector('[data-test="picture"]')).not.toBeNull();
    root().querySelector<HTMLButtonElement>('.close-button')!.click();
    await settle();
    expect(fixture.componentInstance.closed).toBe(1);
    expect(viewer.destroy).toHaveBeenCalled();
  });

  it('shows the placeholder where the picture cannot be fetched', async () => {
    setUp();
    await open('Plan.pdf');
    await answerDetails({ created: null, imageUrl: 'https://blob.test/gone.png', data: null });
    const picture = root().querySelector<HTMLImageElement>('[data-test="picture"]')!;
    expect(picture.getAttribute('src')).toBe('https://blob.test/gone.png');
    picture.dispatchEvent(new Event('error'));
    await settle();
    expect(picture.getAttribute('src')).toBe(NO_IMAGE);
    expect(picture.classList).toContain('placeholder');
  });

  it('without a preview the preview tab is off and the picture shows', async () => {
    setUp();
    await open();
    await answerDetails(family(1, {}));
    expect(one('tab-preview')!.disabled).toBe(true);
    expect(one('tab-image')!.getAttribute('aria-selected')).toBe('true');
    expect(viewer.init).not.toHaveBeenCalled();
    expect(far.host.requests.map((r) => r.url)).toEqual([
      `${BASE}/libraries/lib1/files/f1`,
      typeUrl(0),
    ]);
  });
});
