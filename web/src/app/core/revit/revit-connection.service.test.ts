import { isSignal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { GetRevitInstanceDto } from '../../host/native-types';
import { HOST } from '../../host/host';
import { FakeHost, TEST_CONFIG, flush } from '../../testing/fake-host';
import { AppConfigService } from '../config/app-config.service';
import { AppInsightsService } from '../telemetry/app-insights.service';
import { TelemetryService } from '../telemetry/telemetry.service';
import { TOAST_AUTO_CLOSE_MS, ToasterService } from '../toaster/toaster.service';
import { CommandProgressService, toastTypeOf } from './command-progress.service';
import { RevitConnectionService } from './revit-connection.service';

const dto = (id: string, doc: string | null, version = '2024'): GetRevitInstanceDto => ({
  instance_id: id,
  revit_version: version,
  active_document: doc,
  views: [],
});

function setUp(host: FakeHost, installRoot: string | null = '/opt/Autodesk') {
  TestBed.configureTestingModule({
    providers: [
      { provide: HOST, useValue: host.asHost() },
      provideTranslateService({ lang: 'en' }),
    ],
  });
  TestBed.inject(AppConfigService).appConfig = {
    ...TEST_CONFIG,
    revitInstallRoot: installRoot ?? undefined,
  };
  TestBed.inject(TranslateService).setTranslation('en', {
    'command_progress.revit.loading_family': 'Loading family',
    'command_progress.revit.success': 'Completed',
    'command_progress.revit.failed.load_family': 'Load family failed',
    'command_progress.revit.disconnected': 'Lost connection to Revit',
  });
  vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(() => undefined);
  vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(() => undefined);
}

describe('RevitConnectionService', () => {
  let host: FakeHost;

  beforeEach(() => {
    host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => false;
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  it('takes the first answer, then every event, keeping the selection', async () => {
    host.handlers['get_revit_instances'] = () => [dto('A', null), dto('B', 'b.rvt')];
    setUp(host);
    const revit = TestBed.inject(RevitConnectionService);
    await flush();
    expect(revit.currentInstance()?.instanceId).toBe('B');
    revit.setCurrentRevitInstance('A');
    host.emit('revit-document-state', [dto('A', 'a.rvt'), dto('B', 'b.rvt'), dto('C', null)]);
    expect(revit.currentInstance()?.instanceId).toBe('A');
    expect((await firstValueFrom(revit.activeRevitInstances$)).map((i) => i.instanceId)).toEqual([
      'A',
      'B',
    ]);
  });

  it('never lets the first answer overwrite a newer event', async () => {
    let answer!: (list: GetRevitInstanceDto[]) => void;
    host.handlers['get_revit_instances'] = () => new Promise((resolve) => (answer = resolve));
    setUp(host);
    const revit = TestBed.inject(RevitConnectionService);
    await flush();
    host.emit('revit-document-state', [dto('NEW', 'n.rvt')]);
    answer([dto('OLD', 'o.rvt')]);
    await flush();
    expect(revit.getRevitInstances().map((i) => i.instanceId)).toEqual(['NEW']);
  });

  it('ignores a malformed event with a log line', async () => {
    setUp(host);
    const revit = TestBed.inject(RevitConnectionService);
    await flush();
    host.emit('revit-document-state', [dto('A', 'a.rvt')]);
    host.emit('revit-document-state', [{ instance_id: 'B' }]);
    host.emit('revit-document-state', 'garbage');
    expect(revit.getRevitInstances().map((i) => i.instanceId)).toEqual(['A']);
    expect(console.warn).toHaveBeenCalledTimes(2);
  });

  it('revitDisconnected$ fires at once for an absent instance and on every list without it', async () => {
    setUp(host);
    const revit = TestBed.inject(RevitConnectionService);
    await flush();
    host.emit('revit-document-state', [dto('A', 'a.rvt')]);
    const fired: number[] = [];
    revit.revitDisconnected$('A').subscribe(() => fired.push(fired.length));
    let absentFired = false;
    revit.revitDisconnected$('Z').subscribe(() => (absentFired = true));
    expect(absentFired).toBe(true);
    expect(fired).toEqual([]);
    host.emit('revit-document-state', []);
    host.emit('revit-document-state', [dto('B', null)]);
    expect(fired).toEqual([0, 1]);
  });

  describe('installed versions', () => {
    it('checks each supported year under the configured root and launches the newest', async () => {
      const installed = [
        '/opt/Autodesk/Revit 2024/Revit.exe',
        '/opt/Autodesk/Revit 2026/Revit.exe',
      ];
      host.handlers['plugin:fs|exists'] = (args) => installed.includes(args['path'] as string);
      host.handlers['launch_revit'] = () => null;
      setUp(host);
      const revit = TestBed.inject(RevitConnectionService);
      expect(await revit.installedVersionsChecked).toEqual([2024, 2026]);
      expect(host.callsOf('plugin:fs|exists').map((c) => c.args?.['path'])).toEqual([
        '/opt/Autodesk/Revit 2023/Revit.exe',
        ...installed.slice(0, 1),
        '/opt/Autodesk/Revit 2025/Revit.exe',
        installed[1],
      ]);
      expect(await revit.launchNewestRevit()).toBe(true);
      expect(host.callsOf('launch_revit').map((c) => c.args)).toEqual([{ version: 2026 }]);
    });

    it.each<[string, (h: FakeHost) => void, string | null]>([
      ['nothing installed', () => undefined, '/opt/Autodesk'],
      [
        'a failing check',
        (h) => (h.handlers['plugin:fs|exists'] = () => Promise.reject('denied')),
        '/opt/Autodesk',
      ],
      [
        'no install root in the configuration',
        (h) => (h.handlers['plugin:fs|exists'] = () => true),
        null,
      ],
    ])('%s: an alert and no launch', async (_, arrange, root) => {
      arrange(host);
      setUp(host, root);
      const revit = TestBed.inject(RevitConnectionService);
      expect(await revit.launchNewestRevit()).toBe(false);
      expect(revit.installedRevitVersions).toEqual([]);
      expect(host.callsOf('launch_revit')).toEqual([]);
      expect(TestBed.inject(ToasterService).toasts()).toMatchObject([
        { type: 'alert', title: 'launch-revit-failed.title', body: 'launch-revit-failed.body' },
      ]);
    });
  });
});

describe('CommandProgressService', () => {
  let host: FakeHost;
  let progress: CommandProgressService;
  let toaster: ToasterService;
  const toast = () => toaster.toasts()[0];

  beforeEach(async () => {
    vi.useFakeTimers();
    host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [dto('inst', 'doc.rvt')];
    host.handlers['plugin:fs|exists'] = () => false;
    setUp(host);
    toaster = TestBed.inject(ToasterService);
    progress = TestBed.inject(CommandProgressService);
    await vi.advanceTimersByTimeAsync(0);
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const start = async (id = 'cmd-1') => {
    const watch = progress.listenDefault(id, 'inst', {
      type: 'loading',
      title: 'Loading family',
      autoClose: false,
    });
    let done = false;
    watch.done$.subscribe({ complete: () => (done = true) });
    await vi.advanceTimersByTimeAsync(0);
    return { watch, isDone: () => done };
  };
  const progressListeners = () =>
    (host as unknown as { listeners: Map<string, unknown[]> }).listeners.get('command-progress')
      ?.length ?? 0;
  const progressEvent = (id: string, status: string, template: string) =>
    host.emit('command-progress', { id, status, message_template: template });

  it.each<[string, string, string]>([
    ['success', 'success', 'success'],
    ['error', 'error', 'alert'],
    ['in-progress', 'in-progress', 'loading'],
    ['info-in-progress', 'info-in-progress', 'loading'],
    ['info', 'info', 'info'],
    ['something new', 'paused', 'info'],
  ])('status %s shows as %s', (_, status, type) => {
    expect(toastTypeOf(status)).toBe(type);
  });

  it('success turns the toast green, closes it 5 s later and ends the watch', async () => {
    const { watch, isDone } = await start();
    expect(toast()).toMatchObject({ type: 'loading', hideCloseButton: false, autoClose: false });
    progressEvent('cmd-1', 'in-progress', 'revit.loading_family');
    expect(toast()).toMatchObject({ type: 'loading', title: 'Loading family', autoClose: false });
    progressEvent('cmd-1', 'success', 'revit.success');
    expect(toast()).toMatchObject({ type: 'success', title: 'Completed' });
    expect(watch.state()).toEqual({ type: 'success', title: 'Completed', autoClose: true });
    expect(isDone()).toBe(true);
    await vi.advanceTimersByTimeAsync(TOAST_AUTO_CLOSE_MS);
    expect(toaster.toasts()).toEqual([]);
  });

  it('an error turns it into an alert and ends the watch', async () => {
    const { isDone } = await start();
    progressEvent('cmd-1', 'error', 'revit.failed.load_family');
    expect(toast()).toMatchObject({ type: 'alert', title: 'Load family failed', autoClose: true });
    expect(isDone()).toBe(true);
  });

  it('an event of another command leaves the toast unchanged', async () => {
    const { isDone } = await start();
    const before = toast();
    progressEvent('cmd-2', 'success', 'revit.success');
    host.emit('command-progress', { id: 'cmd-1', status: 7 });
    expect(toast()).toBe(before);
    expect(isDone()).toBe(false);
  });

  it('a disconnect turns it into "Lost connection to Revit" and ends the watch', async () => {
    const { isDone } = await start();
    host.emit('revit-document-state', []);
    expect(toast()).toMatchObject({ type: 'alert', title: 'Lost connection to Revit' });
    expect(isDone()).toBe(true);
    await vi.advanceTimersByTimeAsync(TOAST_AUTO_CLOSE_MS);
    expect(toaster.toasts()).toEqual([]);
  });

  it('a rejected command ends the watch: its listener goes and a later disconnect changes nothing', async () => {
    const { watch, isDone } = await start();
    expect(progressListeners()).toBe(1);
    watch.fail('download_error.file_in_use');
    expect(isDone()).toBe(true);
    expect(watch.state()).toEqual({ type: 'alert', title: 'download_error.file_in_use' });
    // The state is the watch's own: callers read it and cannot set it.
    expect(isSignal(watch.state)).toBe(true);
    expect('set' in watch.state).toBe(false);
    expect(progressListeners()).toBe(0);
    host.emit('revit-document-state', []);
    progressEvent('cmd-1', 'success', 'revit.success');
    expect(toast()).toMatchObject({ type: 'alert', title: 'download_error.file_in_use' });
  });

  it('closing the toast by hand ends the watch, and nothing brings the toast back', async () => {
    const { isDone } = await start();
    toaster.dismiss(toast().id);
    expect(isDone()).toBe(true);
    host.emit('revit-document-state', []);
    progressEvent('cmd-1', 'error', 'revit.failed.load_family');
    expect(toaster.toasts()).toEqual([]);
  });

  it('keeps toasts of two commands apart', async () => {
    await start('cmd-1');
    await start('cmd-2');
    progressEvent('cmd-2', 'success', 'revit.success');
    expect(toaster.toasts().map((t) => t.type)).toEqual(['loading', 'success']);
  });
});
