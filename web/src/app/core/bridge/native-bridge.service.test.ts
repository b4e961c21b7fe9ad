import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { AppInsightsService, DependencyRecord } from '../telemetry/app-insights.service';
import { FakeHost, flush } from '../../testing/fake-host';
import { ToasterService } from '../toaster/toaster.service';
import { HOST_COMMANDS } from '../../host/commands';
import { HOST } from '../../host/host';
import { NATIVE_HOST_TARGET, NativeBridgeService } from './native-bridge.service';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('NativeBridgeService', () => {
  let host: FakeHost;
  let bridge: NativeBridgeService;
  let dependencies: DependencyRecord[];
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    host = new FakeHost();
    TestBed.configureTestingModule({ providers: [{ provide: HOST, useValue: host.asHost() }] });
    dependencies = [];
    vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(
      (r) => void dependencies.push(r),
    );
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge = TestBed.inject(NativeBridgeService);
  });

  afterEach(() => vi.restoreAllMocks());

  const toasts = () => TestBed.inject(ToasterService).toasts();

  // [method call, command, argument object, toast on failure]
  const table: [string, (b: NativeBridgeService) => Promise<unknown>, string, object, boolean][] = [
    [
      'exportProject',
      (b) => b.exportProject('c1', 'i1', { id: 5, name: '3D' }, 'p1'),
      'export_revit_project',
      { id: 'c1', instanceId: 'i1', view: { id: 5, name: '3D' }, projectId: 'p1' },
      true,
    ],
    ['showApp', (b) => b.showApp(), 'show_app', {}, false],
    ['login', (b) => b.login(), 'login', {}, true],
    ['logout', (b) => b.logout(), 'logout', {}, true],
    ['register', (b) => b.register(), 'register', {}, true],
    [
      'downloadFile$',
      (b) => firstValueFrom(b.downloadFile$('https://s.test/f', 'f.rfa', 'c2')),
      'download_file',
      { url: 'https://s.test/f', fileName: 'f.rfa', id: 'c2', anonymous: false },
      false,
    ],
    [
      'getDownloadsDirectory',
      (b) => b.getDownloadsDirectory(),
      'get_downloads_directory',
      {},
      true,
    ],
    [
      'setDownloadsDirectory',
      (b) => b.setDownloadsDirectory('/tmp/d'),
      'set_downloads_directory',
      { path: '/tmp/d' },
      true,
    ],
    [
      'openDownloadsDirectory',
      (b) => b.openDownloadsDirectory(),
      'open_downloads_directory',
      {},
      false,
    ],
    [
      'openExternalUrl',
      (b) => b.openExternalUrl('https://x.test'),
      'open_external_url',
      { url: 'https://x.test' },
      true,
    ],
    [
      'getProjectFilePath',
      (b) => b.getProjectFilePath('p1'),
      'get_project_file_path',
      { projectId: 'p1' },
      false,
    ],
    [
      'setProjectFilePath',
      (b) => b.setProjectFilePath('p1', '/a.rvt'),
      'set_project_file_path',
      { projectId: 'p1', filePath: '/a.rvt' },
      false,
    ],
    ['launchRevit', (b) => b.launchRevit(2025), 'launch_revit', { version: 2025 }, true],
    [
      'getRevitInstances',
      (b) => firstValueFrom(b.getRevitInstances()),
      'get_revit_instances',
      {},
      true,
    ],
    [
      'loadRevitFamily$',
      (b) => firstValueFrom(b.loadRevitFamily$('c3', 'https://s.test/f', 'f.rfa', 'i1', ['T1'])),
      'load_revit_family',
      {
        id: 'c3',
        url: 'https://s.test/f',
        fileName: 'f.rfa',
        types: ['T1'],
        instanceId: 'i1',
        anonymous: false,
      },
      false,
    ],
    [
      'openRevitFile',
      (b) => b.openRevitFile('https://s.test/f', 'f.rvt', true),
      'open_revit_file',
      { url: 'https://s.test/f', fileName: 'f.rvt', anonymous: true },
      false,
    ],
    [
      'processJob',
      (b) => b.processJob('c4', 'i1', 'l1', 'j1'),
      'process_job',
      { id: 'c4', instanceId: 'i1', libraryId: 'l1', jobId: 'j1' },
      false,
    ],
    [
      'cancelProcessJob',
      (b) => b.cancelProcessJob('c5', 'i1', 'j1'),
      'cancel_process_job',
      { id: 'c5', instanceId: 'i1', jobId: 'j1' },
      false,
    ],
    ['getAppConfig', (b) => firstValueFrom(b.getAppConfig()), 'get_app_config', {}, false],
    ['getToken', (b) => b.getToken(), 'get_token', {}, false],
  ];

  it('has one method per host command and calls no command outside the list', () => {
    expect(table.map(([, , command]) => command).sort()).toEqual([...HOST_COMMANDS].sort());
    const methods = Object.getOwnPropertyNames(NativeBridgeService.prototype).filter(
      (name) => !['constructor', 'listen', 'invokeAndLog'].includes(name),
    );
    expect(methods.sort()).toEqual(table.map(([method]) => method).sort());
  });

  for (const [method, call, command, args, toast] of table) {
    it(`${method} invokes ${command} and ${toast ? 'toasts' : 'does not toast'} its failure`, async () => {
      host.handlers[command] = () => Promise.reject('boom <b>x</b>');

      await expect(call(bridge)).rejects.toBe('boom <b>x</b>');
      await flush();

      expect(host.calls).toEqual([{ cmd: command, args }]);
      expect(toasts().map((t) => [t.type, t.title, t.body])).toEqual(
        toast ? [['alert', 'Error', 'boom <b>x</b>']] : [],
      );
      expect(dependencies).toHaveLength(1);
      expect(consoleError).toHaveBeenCalledWith('error calling ' + command, 'boom <b>x</b>');
    });
  }

  it('records a failure under the id argument when there is one', async () => {
    host.handlers['download_file'] = () => Promise.reject('download_error.file_in_use');

    await firstValueFrom(
      bridge.downloadFile$('https://s.test/f.rfa?sig=SECRET&se=1', 'f.rfa', 'cmd-7'),
    ).catch(() => 0);
    await flush();

    expect(dependencies).toEqual([
      {
        id: 'cmd-7',
        name: 'download_file',
        responseCode: 500,
        success: false,
        type: 'invoke',
        target: NATIVE_HOST_TARGET,
        properties: {
          'ai.operation.id': 'cmd-7',
          error: 'download_error.file_in_use',
          // The signed query never reaches telemetry.
          args: JSON.stringify({
            url: 'https://s.test/f.rfa',
            fileName: 'f.rfa',
            id: 'cmd-7',
            anonymous: false,
          }),
        },
        startTime: expect.any(Date),
        duration: expect.any(Number),
      },
    ]);
    // the host itself still got the full address
    expect(host.calls[0].args?.['url']).toBe('https://s.test/f.rfa?sig=SECRET&se=1');
  });

  it('uses one new UUID for both ids without an id argument', async () => {
    await bridge.openExternalUrl('https://x.test').catch(() => 0);
    await flush();

    const [record] = dependencies;
    expect(record.id).toMatch(UUID_V4);
    expect(record.properties['ai.operation.id']).toBe(record.id);
  });

  it('passes results through untouched and logs nothing on success', async () => {
    host.handlers['get_project_file_path'] = () => null;
    host.handlers['get_downloads_directory'] = () => '/home/u/Downloads';

    expect(await bridge.getProjectFilePath('p')).toBeNull();
    expect(await bridge.getDownloadsDirectory()).toBe('/home/u/Downloads');
    expect(dependencies).toEqual([]);
  });

  it('hands events to the listener until it stops listening', async () => {
    const seen: unknown[] = [];
    const unlisten = await bridge.listen<{ id: string }>('command-progress', (e) =>
      seen.push(e.payload),
    );

    host.emit('command-progress', { id: 'c1' });
    unlisten();
    host.emit('command-progress', { id: 'c2' });

    expect(seen).toEqual([{ id: 'c1' }]);
  });
});
