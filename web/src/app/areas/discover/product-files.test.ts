import { HttpErrorResponse } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { readFileSync } from 'node:fs';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { bytesToBase64 } from '../../core/http/base64';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { MarketplaceFileTypes } from './discover-categories';
import { ScriptedFarSide, discoverTestProviders, json } from './discover-testing';
import { MissingDownloadAddressError, ProductDetailsDto } from './product-gateway-api.service';
import {
  DOWNLOAD_FAILED_KEY,
  ProductFilesService,
  fileActionFailureText,
} from './product-files.service';
import { buildProductView, languageName, splitFileGroups } from './product-view';
import { INVALID_CATALOG_KEY, TypeCatalogFormatError } from './type-catalog';

const GATEWAY = TEST_CONFIG.api.gateway;
const PUBLISH = TEST_CONFIG.web.publishContentApi;
const file = (
  id: string,
  name: string,
  typeId: string,
  typeName: string,
  languageCode: string | null = null,
) => ({
  id,
  name,
  description: null,
  languageCode,
  fileType: { id: typeId, name: typeName },
});
const T = MarketplaceFileTypes;

describe('product view', () => {
  it('groups files by type, pairs families with their exactly named catalogs, fills addresses', () => {
    const details: ProductDetailsDto = {
      description: '<p>x</p>',
      images: [{ urlTemplate: '{+publishcontentapibaseurl}/i/1?w={width}&h={height}', order: 1 }],
      materialMain: { name: 'Oak' },
      width: 900,
      files: [
        file('rfa-2', 'Gate.rfa', T.revit.toUpperCase(), 'Revit', 'en'),
        file('rfa-1', 'Door.rfa', T.revit, 'Revit', 'xx-invalid-'),
        file('txt-1', 'Door.txt', T.revitTypeCatalog, 'Revit family type catalog'),
        file('txt-2', 'gate.txt', T.revitTypeCatalog, 'Revit family type catalog'),
        file('dwg', 'Door', T.autocad, 'AutoCAD', 'da'),
      ],
    };
    const view = buildProductView(details, [], ['rfa-1'], PUBLISH);
    expect(view.fileGroups.map((g) => [g.id, g.files.map((f) => f.name)])).toEqual([
      [T.revit, ['Door.rfa', 'Gate.rfa']],
      [T.revitTypeCatalog, ['Door.txt', 'gate.txt']],
      [T.autocad, ['Door']],
    ]);
    const [door, gate] = view.fileGroups[0].files;
    expect(door).toMatchObject({
      extension: 'rfa',
      typeCatalog: { id: 'txt-1', name: 'Door.txt' },
      existsInLibrary: true,
    });
    expect(door.languageName).toBe('xx-invalid-');
    expect(gate.typeCatalog).toBeUndefined();
    expect(gate.languageName).toBe('English');
    expect(view.fileGroups[2].files[0]).toMatchObject({ extension: '', languageName: 'Danish' });
    expect(view.images).toEqual([
      {
        url: `${PUBLISH}/i/1?w=400&h=400&compress=true`,
        url_template: `${PUBLISH}/i/1?w={width}&h={height}&compress=true`,
        order: 1,
      },
    ]);
    expect(view.materials).toEqual([
      { name: 'material.main', value: 'Oak' },
      { name: 'material.secondary', value: null },
    ]);
    expect(view.dimensions[0]).toEqual({
      name: 'dimensions.width',
      value: 900,
      unit: 'unit.millimeter',
    });
    expect(view.dimensions[4]).toEqual({
      name: 'dimensions.weight',
      value: null,
      unit: 'unit.kilogram',
    });
  });

  it('language names: English names of known codes, the code itself otherwise', () => {
    const cases: [string, string][] = [
      ['en', 'English'],
      ['DA', 'Danish'],
      ['en-gb', 'British English'],
      ['xx', 'xx'],
      ['e1', 'e1'],
      ['', ''],
    ];
    expect(cases.map(([code]) => languageName(code))).toEqual(cases.map(([, name]) => name));
  });

  it('splits groups: the Revit group first then by name; other groups by name, then AutoCAD, Archicad, SketchUp', () => {
    const g = (id: string, name: string) => ({ id, name, files: [] });
    const { revit, other } = splitFileGroups([
      g(T.sketchup, 'SketchUp'),
      g(T.revitLookupTable, 'Lookup'),
      g(T.autocad, 'AutoCAD'),
      g('pdf', 'PDF'),
      g(T.revitTypeCatalog, 'Catalog'),
      g(T.revit, 'Revit'),
      g(T.archicad, 'Archicad'),
      g('ifc', 'IFC'),
      g(T.materialsAndTextures, 'Materials'),
    ]);
    expect(revit.map((x) => x.name)).toEqual(['Revit', 'Lookup', 'Materials']);
    expect(other.map((x) => x.name)).toEqual(['IFC', 'PDF', 'AutoCAD', 'Archicad', 'SketchUp']);
  });
});

describe('ProductFilesService', () => {
  let far: ScriptedFarSide;
  let files: ProductFilesService;

  beforeEach(() => {
    far = new ScriptedFarSide();
    TestBed.configureTestingModule({ providers: discoverTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    files = TestBed.inject(ProductFilesService);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  const body = (p: { req: { body: Uint8Array | null } }) =>
    JSON.parse(new TextDecoder().decode(p.req.body!));

  it('downloads a family and its catalog at once under one command id', async () => {
    far.host.handlers['download_file'] = (args) => `/home/u/Downloads/${args['fileName']}`;
    const family = {
      ...buildProductView(
        {
          files: [
            file('f1', 'Door.rfa', T.revit, 'Revit'),
            file('c1', 'Door.txt', T.revitTypeCatalog, 'Catalog'),
          ],
        },
        [],
        [],
        PUBLISH,
      ).fileGroups[0].files[0],
    };
    const paths = firstValueFrom(files.downloadProductFile$('p/1', family, 'cmd-1'));
    await flush(50);
    const urls = far.take('/products/p%2F1/binaryUrls');
    expect(body(urls)).toEqual({ fileIds: ['f1', 'c1'] });
    urls.answer(json({ fileUrls: [{ url: 'https://dl.test/a' }, { url: 'https://dl.test/b' }] }));
    expect(await paths).toEqual(['/home/u/Downloads/Door.rfa', '/home/u/Downloads/Door.txt']);
    expect(far.host.callsOf('download_file').map((c) => c.args)).toEqual([
      { url: 'https://dl.test/a', fileName: 'Door.rfa', id: 'cmd-1', anonymous: false },
      { url: 'https://dl.test/b', fileName: 'Door.txt', id: 'cmd-1', anonymous: false },
    ]);
  });

  it('reads a downloaded catalog back through the host and parses it', async () => {
    const bytes = new Uint8Array(
      readFileSync('../tests/fakes/fixtures/discover/catalogs/utf16le.txt'),
    );
    far.host.handlers['download_file'] = () => '/home/u/Downloads/Door.txt';
    far.host.handlers['plugin:fs|read_file'] = () => ({
      base64: bytesToBase64(bytes),
      size: bytes.length,
    });
    far.auto = () => json({ fileUrls: [{ url: 'https://dl.test/c' }] });
    const catalog = await firstValueFrom(
      files.fetchFamilyCatalog$('p1', { id: 'c1', name: 'Door.txt' }),
    );
    expect(catalog.types.map((t) => t.name)).toEqual([
      'Dør 900 x 2100',
      'Dør 1000 x 2100',
      'Tür 1200 x 2400',
    ]);
    expect(far.host.callsOf('plugin:fs|read_file')[0].args).toEqual({
      path: '/home/u/Downloads/Door.txt',
      offset: 0,
      length: 1024 * 1024,
    });
    expect(far.host.callsOf('download_file')[0].args).toMatchObject({
      url: 'https://dl.test/c',
      fileName: 'Door.txt',
      anonymous: false,
    });
  });

  it('hands the family to Revit with the chosen types, or none for all', async () => {
    far.host.handlers['load_revit_family'] = () => null;
    far.auto = () => json({ fileUrls: [{ url: 'https://dl.test/f' }] });
    await firstValueFrom(files.loadFamily$('cmd', 'inst', 'p1', 'f1', 'Door.rfa', []));
    await firstValueFrom(files.loadFamily$('cmd', 'inst', 'p1', 'f1', 'Door.rfa'));
    const calls = far.host.callsOf('load_revit_family').map((c) => c.args);
    expect(calls[0]).toEqual({
      id: 'cmd',
      url: 'https://dl.test/f',
      fileName: 'Door.rfa',
      types: [],
      instanceId: 'inst',
      anonymous: false,
    });
    expect(calls[1]?.['types']).toBeUndefined();
  });

  it('names the failure to show: download failure for the gateway, else the error text', async () => {
    far.auto = () => json({ fileUrls: [] });
    const missing = await firstValueFrom(files.openProject$('p1', 'f1', 'a.rvt')).catch(
      (e: unknown) => e,
    );
    expect(missing).toBeInstanceOf(MissingDownloadAddressError);
    expect(far.host.callsOf('open_revit_file')).toEqual([]);
    const cases: [unknown, string][] = [
      [new HttpErrorResponse({ status: 500 }), DOWNLOAD_FAILED_KEY],
      [missing, DOWNLOAD_FAILED_KEY],
      ['download_error.file_in_use', 'download_error.file_in_use'],
      [new TypeCatalogFormatError(), INVALID_CATALOG_KEY],
      [
        new RangeError('The "utf-32" encoding is not supported'),
        'The "utf-32" encoding is not supported',
      ],
    ];
    expect(cases.map(([e]) => fileActionFailureText(e))).toEqual(cases.map(([, t]) => t));
  });

  it('details: a failed library lookup counts as none; the result names its product', async () => {
    far.auto = (url) => {
      if (url.pathname.includes('/productfiles/')) return json({ error: 'x' }, 500);
      if (url.pathname.endsWith('/previews')) {
        return json({
          productName: 'P',
          previews: [{ url: '{+admincontentbaseurl}/m.zip', type: 'ObjZip', name: 'm' }],
        });
      }
      return json({ files: [file('f1', 'A.rfa', T.revit, 'Revit')] });
    };
    const product = {
      id: 'p1',
      name: 'P',
      permalink: 'pp',
      brand: { id: 'b', name: 'B', permalink: 'bb' },
    };
    const result = await firstValueFrom(files.getDetails$(product, 'lib-1'));
    expect(result.productId).toBe('p1');
    expect(result.view.previews[0].url).toBe(`${PUBLISH}/m.zip`);
    expect(result.view.fileGroups[0].files[0].existsInLibrary).toBe(false);
    const urls = far.host.requests.map((r) => r.url);
    expect(urls).toContain(`${GATEWAY}/products/details?brandPermalink=bb&productPermalink=pp`);
    expect(urls).toContain(`${TEST_CONFIG.api.library}/libraries/lib-1/productfiles/p1`);
  });
});

describe('ProductDetailsStore', () => {
  it('shows a view only for the product it was made for; opening another cancels the first', async () => {
    const { ProductDetailsStore } = await import('./product-details.store');
    const far = new ScriptedFarSide();
    TestBed.configureTestingModule({
      providers: [...discoverTestProviders(far), ProductDetailsStore],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    far.auto = (url) =>
      url.pathname.endsWith('/previews') ? json({ productName: 'x', previews: [] }) : undefined;
    const store = TestBed.inject(ProductDetailsStore);
    const product = (id: string) => ({
      id,
      name: id,
      permalink: id,
      brand: { id: 'b', name: 'B', permalink: 'b' },
    });
    const details = (name: string) => json({ files: [file('f', name, T.revit, 'Revit')] });

    store.open(product('p1'), null);
    await flush(50);
    const first = far.take('/products/details', { productPermalink: 'p1' });
    store.open(product('p2'), null);
    await flush(50);
    expect(far.cancelledRids()).toContain(first.rid);
    first.answer(details('One.rfa'));
    await flush(50);
    expect(store.view()).toBeNull();
    far.take('/products/details', { productPermalink: 'p2' }).answer(details('Two.rfa'));
    await flush(50);
    expect(store.view()?.fileGroups[0].files[0].name).toBe('Two.rfa');
  });
});
