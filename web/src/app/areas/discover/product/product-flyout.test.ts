import { Component, signal } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import { TranslateService } from '@ngx-translate/core';
import { readFileSync } from 'node:fs';
import { of } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { FeatureFlagService } from '../../../core/flags/feature-flag.service';
import { bytesToBase64 } from '../../../core/http/base64';
import { SessionRecordingService } from '../../../core/telemetry/session-recording.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToastMarkup } from '../../../core/toaster/toast-markup';
import { Toast, ToasterService } from '../../../core/toaster/toaster.service';
import { GetRevitInstanceDto } from '../../../host/native-types';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import {
  LibraryStorage,
  LibraryStorageSource,
} from '../../../core/library-storage/library-storage-source';
import { MarketplaceFileTypes as T } from '../discover-categories';
import { Product } from '../discover.models';
import { DiscoverTelemetryService } from '../discover-telemetry.service';
import { ScriptedFarSide, discoverTestProviders, json } from '../discover-testing';
import { ProductDetailsDto } from '../product-gateway-api.service';
import { ProductTelemetryService } from '../product-telemetry.service';
import { FEEDBACK_DELAY_MS } from './product-file-actions.service';
import { ProductFlyoutComponent } from './product-flyout.component';
import { previewUpAxis } from './product-preview.component';
import { ViewerService } from '../../../ui/viewer/viewer.service';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

@Component({
  imports: [ProductFlyoutComponent],
  template: `<app-product-flyout
    [productId]="id()"
    [product]="product()"
    (closed)="id.set(null)"
  />`,
})
class Host {
  readonly id = signal<string | null>(null);
  readonly product = signal<Product | null>(null);
}

const product = (id: string, name = id): Product => ({
  id,
  name,
  permalink: `${id}-link`,
  brand: { id: 'b1', name: 'Nord', permalink: 'nord' },
  hasPreview: false,
});

const dto = (id: string, name: string, typeId: string) => ({
  id,
  name,
  description: null,
  languageCode: null,
  fileType: { id: typeId, name: typeId === T.revit ? 'Revit' : 'Other' },
});

/** Door.rfa comes with its catalog; Gate.rfa has none; a project and a drawing. */
const DOOR_DETAILS: ProductDetailsDto = {
  files: [
    dto('door', 'Door.rfa', T.revit),
    dto('door-cat', 'Door.txt', T.revitTypeCatalog),
    dto('gate', 'Gate.rfa', T.revit),
    dto('house', 'House.rvt', T.revit),
    dto('plan', 'Plan.dwg', T.autocad),
  ],
};

interface Setup {
  instances?: GetRevitInstanceDto[];
  installed?: number[];
  flag?: boolean;
  storage?: LibraryStorage | null;
  previews?: { url: string; type: string; name: string }[];
  /** What the library service says about the own library's space now. */
  serviceSpace?: boolean;
}

describe('app-product-flyout', () => {
  let far: ScriptedFarSide;
  let fixture: ComponentFixture<Host>;
  let host: Host;
  let sent: (Record<string, unknown> & { eventName: string })[];
  /** Events with a listener that was not removed. */
  let listening: Map<string, number>;

  let fileAdded: ReturnType<typeof vi.fn>;
  let viewer: {
    init: ReturnType<typeof vi.fn>;
    loadModel: ReturnType<typeof vi.fn>;
    destroy: () => void;
  };

  function setUp(s: Setup = {}) {
    fileAdded = vi.fn();
    viewer = {
      init: vi.fn(() => Promise.resolve(false)),
      loadModel: vi.fn(() => Promise.resolve(true)),
      destroy: () => undefined,
    };
    far = new ScriptedFarSide();
    listening = new Map();
    const listen = far.host.listen;
    Object.assign(far.host, {
      listen: (event: string, cb: never) => {
        listening.set(event, (listening.get(event) ?? 0) + 1);
        return listen(event, cb).then((stop) => () => {
          listening.set(event, (listening.get(event) ?? 0) - 1);
          stop();
        });
      },
    });
    far.host.handlers['get_revit_instances'] = () => s.instances ?? [];
    far.host.handlers['plugin:fs|exists'] = (args) =>
      (s.installed ?? []).some((year) => String(args['path']).includes(`Revit ${year}/`));
    TestBed.configureTestingModule({
      providers: [
        ...discoverTestProviders(far),
        provideNoopAnimations(),
        DiscoverTelemetryService,
        ProductTelemetryService,
        { provide: FeatureFlagService, useValue: { getValue$: () => of(s.flag ?? false) } },
        {
          provide: LibraryStorageSource,
          useValue: { storage: signal(s.storage ?? null).asReadonly(), fileAdded },
        },
        { provide: ViewerService, useValue: viewer },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = {
      ...TEST_CONFIG,
      revitInstallRoot: '/opt/Autodesk',
      allowedUploadFileExtensions: {
        ...TEST_CONFIG.allowedUploadFileExtensions,
        revitFamilies: ['rfa'],
        revitProjects: ['rvt'],
      },
    };
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(
      (e) => void sent.push(e as never),
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    fixture = TestBed.createComponent(Host);
    host = fixture.componentInstance;
    fixture.detectChanges();
  }

  /** Answers every gateway and library call at once, as a healthy service would. */
  function answerAll(
    details: ProductDetailsDto,
    previews: Setup['previews'] = [],
    serviceSpace?: boolean,
  ) {
    far.auto = (url) => {
      if (url.pathname.endsWith('/libraries/lib1')) {
        return serviceSpace === undefined
          ? json({}, 500)
          : json({ hasAvailableSpace: serviceSpace });
      }
      if (url.pathname.endsWith('/products/details')) return json(details);
      if (url.pathname.endsWith('/previews')) return json({ productName: 'x', previews });
      if (url.pathname.includes('/productfiles/')) return json({ fileIds: [] });
      return undefined;
    };
  }

  async function settle() {
    for (let i = 0; i < 4; i++) {
      await flush(50);
      fixture.detectChanges();
    }
  }

  async function open(p: Product) {
    host.product.set(p);
    host.id.set(p.id);
    await settle();
  }

  const root = () => fixture.nativeElement as HTMLElement;
  const card = (name: string) =>
    [...root().querySelectorAll<HTMLElement>('file-card')].find((c) =>
      c.textContent?.includes(name),
    )!;
  const button = (name: string, kind: string) =>
    card(name)?.querySelector<HTMLButtonElement>(`[data-test="${kind}"]`) ?? null;
  const state = (b: HTMLButtonElement | null) => (b === null ? 'none' : b.disabled ? 'off' : 'on');
  const toasts = (): Toast[] => [...TestBed.inject(ToasterService).toasts()];
  const titleOf = (t: Toast) => (t.title instanceof ToastMarkup ? t.title.html : t.title);

  type Row = [string, Setup, Record<string, string>];
  const withDoc = [
    { instance_id: 'i1', revit_version: '2025', active_document: 'a.rvt', views: [] },
  ];
  const noDoc = [{ instance_id: 'i1', revit_version: '2025', active_document: null, views: [] }];
  const space: LibraryStorage = {
    libraryId: 'lib1',
    libraryName: 'Mine',
    percentageUsedSpace: 10,
    usedSpace: 1,
    totalSpace: 10,
    hasAvailableSpace: true,
  };
  const objZip = [{ url: 'https://p/m.zip', type: 'ObjZip', name: 'Model' }];
  it.each<Row>([
    [
      'no Revit, none installed, flag off',
      {},
      { 'door load': 'off', 'house open': 'off', 'door download': 'on', 'door add': 'none' },
    ],
    [
      'a document open, Revit installed, flag on, space, a 3D archive',
      { instances: withDoc, installed: [2025], flag: true, storage: space, previews: objZip },
      { 'door load': 'on', 'house open': 'on', 'door add': 'on', 'house add': 'on' },
    ],
    [
      'an instance without document; families need a 3D archive for the library',
      { instances: noDoc, installed: [2024], flag: true, storage: space },
      { 'door load': 'off', 'house open': 'on', 'door add': 'off', 'house add': 'on' },
    ],
    [
      'the library is full',
      { instances: withDoc, flag: true, storage: { ...space, hasAvailableSpace: false } },
      { 'door add': 'off', 'house add': 'off', 'house open': 'off' },
    ],
    [
      'the library service says the library filled up since',
      { flag: true, storage: space, previews: objZip, serviceSpace: false },
      { 'door add': 'off', 'house add': 'off' },
    ],
  ])('button matrix: %s', async (_, setup, expected) => {
    setUp(setup);
    answerAll(DOOR_DETAILS, setup.previews, setup.serviceSpace);
    await open(product('p1'));
    const names: Record<string, string> = { door: 'Door.rfa', house: 'House.rvt' };
    const kinds: Record<string, string> = {
      load: 'load',
      open: 'open',
      download: 'download',
      add: 'add-to-library',
    };
    const actual = Object.fromEntries(
      Object.keys(expected).map((key) => {
        const [file, kind] = key.split(' ');
        return [key, state(button(names[file], kinds[kind]))];
      }),
    );
    expect(actual).toEqual(expected);
    // Projects never get a load button, families never an open button.
    expect(button('Door.rfa', 'open')).toBeNull();
    expect(button('House.rvt', 'load')).toBeNull();
  });

  it.each<[string, Setup['instances']]>([
    ['no Revit is connected', []],
    ['the instance has no document', noDoc],
  ])('the load button says a document is needed when %s', async (_, instances) => {
    setUp({ instances });
    answerAll(DOOR_DETAILS);
    await open(product('p1'));
    const load = button('Door.rfa', 'load')!;
    expect(load.disabled).toBe(true);
    load.parentElement!.dispatchEvent(new MouseEvent('mouseenter'));
    const shown = [...document.querySelectorAll<HTMLElement>('app-tooltip')].filter(
      (t) => !t.hidden,
    );
    expect(shown.map((t) => t.textContent?.trim())).toEqual(['no-active-revit-document']);
    load.parentElement!.dispatchEvent(new MouseEvent('mouseleave'));
  });

  it('shows the description section when the product has no description', async () => {
    setUp();
    answerAll(DOOR_DETAILS);
    await open(product('p1'));
    root().querySelector<HTMLElement>('[data-tab="information"]')!.click();
    await settle();
    const section = root().querySelector<HTMLElement>(
      'app-product-details [data-test="description"]',
    );
    expect(section?.textContent).toContain('description');
  });

  it('a quick switch never shows the first product, however late its answers come', async () => {
    setUp();
    await open(product('p1', 'First'));
    await open(product('p2', 'Second'));
    const first = far.take('/products/details', { productPermalink: 'p1-link' });
    const second = far.take('/products/details', { productPermalink: 'p2-link' });
    far.auto = (url) =>
      url.pathname.endsWith('/previews') ? json({ productName: '', previews: [] }) : undefined;
    for (const p of [...far.pending]) p.answer(json({ productName: '', previews: [] }));
    first.answer(json({ files: [dto('old', 'Old.rfa', T.revit)] }));
    await settle();
    expect(root().textContent).not.toContain('Old.rfa');
    expect(root().querySelector('app-loading')).not.toBeNull();
    second.answer(json({ files: [dto('new', 'New.rfa', T.revit)] }));
    await settle();
    expect(root().textContent).toContain('New.rfa');
    expect(root().textContent).not.toContain('Old.rfa');
    expect(root().querySelector('h2')?.textContent).toContain('Second');
  });

  it('failed details say so instead of loading forever; failed previews count as none', async () => {
    setUp();
    far.auto = (url) => {
      if (url.pathname.endsWith('/previews')) return json({ error: 'down' }, 500);
      if (url.pathname.endsWith('/products/details')) {
        return url.searchParams.get('productPermalink') === 'bad-link'
          ? json({ error: 'down' }, 500)
          : json(DOOR_DETAILS);
      }
      return undefined;
    };
    await open(product('bad'));
    expect(root().querySelector('[data-test="details-fatal"]')?.textContent).toContain(
      'product.details.fatal',
    );
    expect(root().querySelector('app-loading')).toBeNull();
    await open(product('p1'));
    expect(root().querySelector('[data-test="details-fatal"]')).toBeNull();
    expect(card('Door.rfa')).toBeDefined();
  });

  it('loads the two types ticked in the catalog dialog; none ticked means all', async () => {
    setUp({ instances: withDoc });
    answerAll(DOOR_DETAILS);
    await open(product('p1'));
    const catalog = new Uint8Array(
      readFileSync('../tests/fakes/fixtures/discover/catalogs/utf16le.txt'),
    );
    far.host.handlers['download_file'] = (a) => `/home/u/Downloads/${a['fileName']}`;
    far.host.handlers['plugin:fs|read_file'] = () => ({
      base64: bytesToBase64(catalog),
      size: catalog.length,
    });
    far.host.handlers['load_revit_family'] = () => null;
    const urls = far.auto;
    far.auto = (url, req) =>
      url.pathname.endsWith('/binaryUrls')
        ? json({ fileUrls: [{ url: 'https://dl/x' }] })
        : urls(url, req);

    for (const ticks of [[0, 2], []]) {
      button('Door.rfa', 'load')!.click();
      await settle();
      // Decoding and parsing yield to the page between slices.
      await vi.waitFor(
        () => {
          fixture.detectChanges();
          expect(root().querySelector('app-revit-family-catalog')).not.toBeNull();
        },
        { timeout: 4000 },
      );
      const rows = [...root().querySelectorAll<HTMLElement>('app-revit-family-catalog .type-row')];
      expect(rows.map((r) => r.querySelector('.name')?.textContent?.trim())).toEqual([
        'Dør 900 x 2100',
        'Dør 1000 x 2100',
        'Tür 1200 x 2400',
      ]);
      for (const i of ticks) rows[i].click();
      fixture.detectChanges();
      const load = root().querySelector<HTMLButtonElement>('[data-test="load-types"]')!;
      expect(load.textContent?.trim()).toBe(ticks.length ? 'load-x-types' : 'load-all-types');
      load.click();
      await settle();
      expect(root().querySelector('app-revit-family-catalog')).toBeNull();
    }
    expect(far.host.callsOf('load_revit_family').map((c) => c.args?.['types'])).toEqual([
      ['Dør 900 x 2100', 'Tür 1200 x 2400'],
      [],
    ]);
    expect(far.host.callsOf('load_revit_family')[0].args).toMatchObject({
      instanceId: 'i1',
      fileName: 'Door.rfa',
      url: 'https://dl/x',
      anonymous: false,
    });
    const loads = sent.filter((e) => e.eventName === 'Discover_Family_Load_Clicked');
    expect(loads.map((e) => [e['selected_types'], e['all_types_selected']])).toEqual([
      [['Dør 900 x 2100', 'Tür 1200 x 2400'], false],
      [[], false],
    ]);
  });

  it('a rejected load shows the translated reason, removes its listener and asks for feedback later', async () => {
    setUp({ instances: withDoc });
    answerAll(DOOR_DETAILS);
    await open(product('p1'));
    const feedback = vi
      .spyOn(TestBed.inject(SessionRecordingService), 'activateFeedback')
      .mockImplementation(() => undefined);
    const urls = far.auto;
    far.auto = (url, req) =>
      url.pathname.endsWith('/binaryUrls')
        ? json({ fileUrls: [{ url: 'https://dl/g' }] })
        : urls(url, req);
    far.host.handlers['load_revit_family'] = () => {
      throw 'download_error.<b>disk</b>';
    };
    const before = listening.get('command-progress') ?? 0;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      button('Gate.rfa', 'load')!.click();
      await settle();
      expect(listening.get('command-progress')).toBe(before);
      const toast = toasts().find((t) => t.type === 'alert')!;
      // Shown as plain text: the toaster never reads it as markup.
      expect(toast.title).toBe('download_error.<b>disk</b>');
      expect(state(button('Gate.rfa', 'load'))).toBe('on');
      vi.advanceTimersByTime(FEEDBACK_DELAY_MS - 1);
      expect(feedback).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(feedback).toHaveBeenCalledWith('familyLoad');
    } finally {
      vi.useRealTimers();
    }
  });

  it('download: no addresses or a refused download end in a clear alert; success offers the folder', async () => {
    setUp();
    answerAll(DOOR_DETAILS);
    await open(product('p1'));
    const details = far.auto;
    const cases: [unknown, string, string][] = [
      [{ fileUrls: [] }, 'alert', 'command_progress.revit.failed.download_file'],
      ['refuse', 'alert', 'download_error.disk_full'],
      ['ok', 'success', 'command_progress.download.finished'],
    ];
    const seen: string[][] = [];
    for (const [answer, ,] of cases) {
      far.host.calls.length = 0;
      far.host.handlers['download_file'] = (a) => {
        if (answer === 'refuse') throw 'download_error.disk_full';
        return `/d/${a['fileName']}`;
      };
      far.auto = (url, req) =>
        url.pathname.endsWith('/binaryUrls')
          ? json(
              typeof answer === 'object'
                ? answer
                : { fileUrls: [{ url: 'https://dl/a' }, { url: 'https://dl/b' }] },
            )
          : details(url, req);
      button('Door.rfa', 'download')!.click();
      await settle();
      const toast = toasts().at(-1)!;
      seen.push([toast.type, titleOf(toast)]);
      expect(state(button('Door.rfa', 'download'))).toBe('on');
      if (typeof answer === 'object') expect(far.host.callsOf('download_file')).toEqual([]);
      else
        expect(far.host.callsOf('download_file').map((c) => c.args?.['fileName'])).toEqual([
          'Door.rfa',
          'Door.txt',
        ]);
    }
    expect(seen).toEqual(cases.map(([, type, title]) => [type, title]));
    far.host.handlers['open_downloads_directory'] = () => null;
    toasts().at(-1)!.action!.handler();
    await flush();
    expect(far.host.callsOf('open_downloads_directory')).toHaveLength(1);
  });

  it('add to library: names are escaped in the toast; the card shows the file as added', async () => {
    setUp({
      flag: true,
      storage: { ...space, libraryName: '<img src=x onerror=alert(1)>' },
      previews: objZip,
    });
    answerAll(DOOR_DETAILS, objZip, true);
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('en', {
      'product-information.add-to-library.toaster.success':
        'File added to <strong>{{ libraryName }}</strong>',
    });
    translate.use('en');
    await open(product('p1'));
    const details = far.auto;
    far.auto = (url, req) =>
      url.pathname.endsWith('/files/addtolibrary') ? json({}) : details(url, req);
    button('House.rvt', 'add-to-library')!.click();
    await settle();
    const toast = toasts().at(-1)!;
    expect(toast.type).toBe('success');
    expect(titleOf(toast)).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(titleOf(toast)).toMatch(/^File added to <strong>&lt;img[^<]*<\/strong>$/);
    expect(button('House.rvt', 'add-to-library')!.textContent).toContain(
      'product-information.added-to-library.button',
    );
    expect(fileAdded.mock.calls).toEqual([['lib1']]);
    // The file took room: the space is asked for again.
    expect(far.host.requests.filter((r) => r.url.endsWith('/libraries/lib1'))).toHaveLength(2);
    const post = far.host.requests.find((r) =>
      r.url.endsWith('/libraries/lib1/files/addtolibrary'),
    )!;
    expect(JSON.parse(new TextDecoder().decode(post.body!))).toEqual({
      fileId: 'house',
      brandId: 'b1',
      productId: 'p1',
    });
  });

  it('the 3D preview starts with the first preview, Z up for a zipped OBJ, and says when it fails', async () => {
    setUp();
    const previews = [
      { url: 'https://p/m.zip', type: 'ObjZip', name: 'Model' },
      { url: 'https://p/y.zip', type: 'Obj', name: 'Y up' },
    ];
    answerAll(DOOR_DETAILS, previews);
    await open({ ...product('p1'), hasPreview: true });
    expect(viewer.init).not.toHaveBeenCalled(); // the Revit tab comes first
    root().querySelector<HTMLElement>('[data-tab="information"]')!.click();
    await settle();
    expect(viewer.init).toHaveBeenCalledTimes(1);
    expect(viewer.init.mock.calls[0].slice(1)).toEqual(['https://p/m.zip', 'Z']);
    expect(toasts().map((t) => [t.type, t.title])).toEqual([
      ['alert', 'rfa-detail-view.3d-preview.error'],
    ]);
    // The gallery stays usable: the pictures are one toggle away.
    expect(root().querySelector('app-loading')).toBeNull();
    root().querySelector<HTMLElement>('[data-test="gallery-toggle"]')!.click();
    await settle();
    expect(root().querySelector('app-product-preview')).toBeNull();
    expect(sent.map((e) => e.eventName)).toEqual([
      'Discover_Product_Tab_Selected',
      'Discover_Product_GalleryTab_Selected',
    ]);
  });
});

describe("the 3D preview's up axis", () => {
  it.each([
    ['ObjZip', 'Z'],
    ['objzip', 'Y'],
    ['OBJZIP', 'Y'],
    ['ObjZipped', 'Y'],
    ['Obj', 'Y'],
    [undefined, 'Y'],
  ])('type %s is %s up', (type, axis) => {
    expect(previewUpAxis({ url: 'https://p/m.zip', name: 'm', type } as never)).toBe(axis);
  });
});
