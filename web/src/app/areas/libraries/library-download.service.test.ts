import { TestBed } from '@angular/core/testing';
import { Observable, firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { RevitConnectionService } from '../../core/revit/revit-connection.service';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide, json } from '../../testing/scripted-far-side';
import { DOWNLOAD_FAILED_KEY, LibraryDownloadService } from './library-download.service';

const FAMILY = { id: 'f1', name: 'Door.rfa', extension: 'rfa' };
const WITH_CATALOG = {
  file: { url: 'https://store.test/Door.rfa?sig=1', name: 'Door.rfa' },
  typeCatalog: { url: 'https://store.test/Door.txt?sig=2', name: 'Door.txt' },
};

describe('library file actions', () => {
  let far: ScriptedFarSide;
  let answer: ReturnType<typeof json>;
  let sent: unknown[];

  beforeEach(async () => {
    far = new ScriptedFarSide();
    answer = json(WITH_CATALOG);
    far.auto = () => answer;
    far.host.handlers['download_file'] = (args) => `/home/u/Downloads/${String(args['fileName'])}`;
    far.host.handlers['load_revit_family'] = () => null;
    far.host.handlers['open_revit_file'] = () => null;
    far.host.handlers['get_revit_instances'] = () => [
      { instance_id: 'rvt-1', revit_version: '2025', active_document: 'a.rvt', views: [] },
    ];
    far.host.handlers['plugin:fs|exists'] = () => false;
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // The instance a family goes to is connected.
    TestBed.inject(RevitConnectionService);
    await flush(80);
  });
  afterEach(() => vi.restoreAllMocks());

  const service = () => TestBed.inject(LibraryDownloadService);
  const lastToast = () => TestBed.inject(ToasterService).toasts().at(-1)!;
  const run = <T>(o: Observable<T>) => firstValueFrom(o, { defaultValue: undefined });

  it('downloads a family and its catalog at once under one id, anonymously; then offers the folder', async () => {
    expect(await run(service().downloadLibraryFile$('l1', FAMILY))).toBe(true);
    expect(far.host.requests[0].url).toBe(
      `${TEST_CONFIG.api.library}/libraries/l1/files/f1/download`,
    );
    const downloads = far.host.callsOf('download_file').map((c) => c.args!);
    expect(downloads.map((a) => [a['url'], a['fileName'], a['anonymous']])).toEqual([
      [WITH_CATALOG.file.url, 'Door.rfa', true],
      [WITH_CATALOG.typeCatalog.url, 'Door.txt', true],
    ]);
    expect(downloads[0]['id']).toBe(downloads[1]['id']);
    expect(lastToast()).toMatchObject({
      type: 'success',
      title: 'command_progress.download.finished',
    });
    expect(sent).toEqual([
      expect.objectContaining({
        eventName: 'Library_File_Download_Clicked',
        library_id: 'l1',
        file_id: 'f1',
        file_type: 'rfa',
      }),
    ]);
  });

  it.each<[string, () => void, string]>([
    ['an answer without a file', () => (answer = json({ typeCatalog: null })), DOWNLOAD_FAILED_KEY],
    ['a failed request', () => (answer = { status: 500 }), DOWNLOAD_FAILED_KEY],
    [
      'a refused download',
      () =>
        (far.host.handlers['download_file'] = () => {
          throw 'download_error.disk_full';
        }),
      'download_error.disk_full',
    ],
  ])('%s ends in an alert with its reason, and no event', async (_, arrange, title) => {
    arrange();
    expect(await run(service().downloadLibraryFile$('l1', FAMILY))).toBe(false);
    // The action's own toast (a failed request also shows the channel's).
    expect(TestBed.inject(ToasterService).toasts()[0]).toMatchObject({ type: 'alert', title });
    expect(sent).toEqual([]);
  });

  it.each<[string, string | undefined, string[] | undefined]>([
    ['one type sends a list of that single type', 'Door 900', ['Door 900']],
    ['the whole family sends no type list', undefined, undefined],
  ])('load: %s, after the catalog is in the downloads folder', async (_, type, types) => {
    service().loadFamily$('f1', 'l1', 'rvt-1', type).subscribe();
    await flush(80);
    const order = far.host.calls
      .map((c) => c.cmd)
      .filter((c) => c === 'download_file' || c === 'load_revit_family');
    expect(order).toEqual(['download_file', 'load_revit_family']);
    const load = far.host.callsOf('load_revit_family')[0].args!;
    expect(load).toEqual({
      id: far.host.callsOf('download_file')[0].args!['id'],
      url: WITH_CATALOG.file.url,
      fileName: 'Door.rfa',
      types,
      instanceId: 'rvt-1',
      anonymous: true,
    });
  });

  it('a rejected family load shows its reason and ends the action', async () => {
    answer = json({ file: WITH_CATALOG.file });
    far.host.handlers['load_revit_family'] = () => {
      throw 'command_progress.revit.failed.no_document';
    };
    await run(service().loadFamily$('f1', 'l1', 'rvt-1'));
    expect(far.host.callsOf('download_file')).toEqual([]);
    expect(lastToast()).toMatchObject({
      type: 'alert',
      title: 'command_progress.revit.failed.no_document',
    });
  });

  it('opens a project in Revit and says so', async () => {
    answer = json({ file: { url: 'https://store.test/House.rvt', name: 'House.rvt' } });
    expect(
      await run(service().openProject$('l1', { id: 'p1', name: 'House.rvt', extension: 'rvt' })),
    ).toBe(true);
    expect(far.host.callsOf('open_revit_file')[0].args).toEqual({
      url: 'https://store.test/House.rvt',
      fileName: 'House.rvt',
      anonymous: true,
    });
    expect(lastToast()).toMatchObject({
      type: 'info',
      title: 'command_progress.revit.opening_file',
    });
    expect(sent).toEqual([
      expect.objectContaining({ eventName: 'Library_File_Open_Clicked', file_type: 'rvt' }),
    ]);
  });
});
