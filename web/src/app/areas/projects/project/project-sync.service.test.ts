import { provideZonelessChangeDetection, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { BehaviorSubject, Observable, defer, of, throwError } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { UNSAVED_FILE } from '../../../core/revit/revit-instance';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { AppInsightsService } from '../../../core/telemetry/app-insights.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { GetRevitInstanceDto } from '../../../host/native-types';
import { HOST } from '../../../host/host';
import { FakeHost, TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ConfettiService } from '../../../ui/confetti/confetti.service';
import { ImportStatusApiService } from '../project-api.service';
import { ProjectTelemetryService } from '../project-telemetry';
import { ImportsPage, SHOW_UPDATE_BANNER } from '../project.models';
import {
  FIRST_POLL_MS,
  LAUNCH_REVIT_TIMEOUT_MS,
  POLL_INTERVAL_MS,
  ProjectSyncService,
} from './project-sync.service';
import { ProjectStore } from './project.store';
import { SyncHistoryStore } from './sync-history.store';
import { computeSyncStatus } from './sync-status';

const dto = (
  id: string,
  doc: string | null,
  views = [{ id: 11, name: '{3D}' }],
): GetRevitInstanceDto => ({
  instance_id: id,
  revit_version: '2024',
  active_document: doc,
  views,
});

const page = (...records: { id: string; status: string }[]): ImportsPage => ({
  data: records,
  meta: { page: 1, totalPages: 1 },
});

describe('computeSyncStatus', () => {
  it.each([
    ['no instance', null, 'RevitNotRunning'],
    ['a saved project', { activeDocument: 'Tower.rvt' }, 'NotStarted'],
    ['upper-case extension', { activeDocument: 'TOWER.RVT' }, 'NotStarted'],
    ['an unsaved document', { activeDocument: UNSAVED_FILE }, 'ActiveProjectMissing'],
    ['a family', { activeDocument: 'Door.rfa' }, 'ActiveProjectMissing'],
    ['".rvt" inside the name only', { activeDocument: 'a.rvt.bak' }, 'ActiveProjectMissing'],
    ['no document', { activeDocument: null }, 'ActiveProjectMissing'],
  ])('%s', (_case, instance, expected) => {
    expect(computeSyncStatus(instance)).toBe(expected);
  });
});

describe('ProjectSyncService', () => {
  let host: FakeHost;
  let imports$: BehaviorSubject<ImportsPage | null>;
  let statusAnswers: (() => Observable<{ status: string }>)[];
  let statusCalls: number;
  let store: {
    projectId: ReturnType<typeof signal<string | null>>;
    fetchProject: ReturnType<typeof vi.fn>;
  };
  let history: { imports$: Observable<ImportsPage | null>; getImports: ReturnType<typeof vi.fn> };
  let sent: { eventName: string; [k: string]: unknown }[];
  let navigate: ReturnType<typeof vi.spyOn>;
  let confetti: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    localStorage.clear();
    host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => true;
    host.handlers['export_revit_project'] = () => null;
    imports$ = new BehaviorSubject<ImportsPage | null>(null);
    statusAnswers = [];
    statusCalls = 0;
    store = {
      projectId: signal<string | null>('p-1'),
      fetchProject: vi.fn(() => Promise.resolve()),
    };
    history = { imports$, getImports: vi.fn(() => Promise.resolve()) };
    confetti = vi.fn();
    TestBed.configureTestingModule({
      providers: [
        provideZonelessChangeDetection(),
        provideRouter([]),
        provideTranslateService({ lang: 'en' }),
        { provide: HOST, useValue: host.asHost() },
        { provide: ProjectStore, useValue: store },
        { provide: SyncHistoryStore, useValue: history },
        { provide: ConfettiService, useValue: { fire: confetti } },
        {
          provide: ImportStatusApiService,
          useValue: {
            // Each subscription is one request, as with the HTTP client.
            getImportStatus: () =>
              defer(() => (statusAnswers[statusCalls++] ?? (() => of({ status: 'QUEUED' })))()),
          },
        },
        ProjectSyncService,
      ],
    });
    TestBed.inject(AppConfigService).appConfig = { ...TEST_CONFIG, revitInstallRoot: '/opt/rv' };
    TestBed.inject(TranslateService).setTranslation('en', {
      'command_progress.revit.disconnected': 'Lost connection to Revit',
    });
    sent = [];
    vi.spyOn(TestBed.inject(ProjectTelemetryService), 'send').mockImplementation((e) => {
      sent.push(e as unknown as { eventName: string });
    });
    vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(
      () => undefined,
    );
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(() => undefined);
    navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function create(): Promise<ProjectSyncService> {
    const sync = TestBed.inject(ProjectSyncService);
    TestBed.inject(RevitConnectionService);
    await flush();
    return sync;
  }

  const names = () => sent.map((e) => e.eventName);

  describe('the status', () => {
    it('follows the current instance, and stays when Revit goes away', async () => {
      const sync = await create();
      expect(sync.revitSyncProgressStatus()).toBe('RevitNotRunning');
      host.emit('revit-document-state', [dto('A', UNSAVED_FILE)]);
      expect(sync.revitSyncProgressStatus()).toBe('ActiveProjectMissing');
      host.emit('revit-document-state', [dto('A', 'Tower.RVT')]);
      expect(sync.revitSyncProgressStatus()).toBe('NotStarted');
      expect(sync.instance()?.instanceId).toBe('A');
      host.emit('revit-document-state', []);
      expect(sync.revitSyncProgressStatus()).toBe('NotStarted');
      expect(sync.instance()).toBeNull();
    });

    it('a document update during a running export keeps the dialog in progress; after it, an update resets', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      host.emit('revit-document-state', [dto('A', 'Tower.rvt'), dto('B', null)]);
      expect(sync.revitSyncProgressStatus()).toBe('InProgress');
      const exportId = host.callsOf('export_revit_project')[0].args!['id'];
      host.emit('export-revit-project', {
        id: exportId,
        status: 'Error',
        import_id: null,
        error_message: 'boom',
      });
      expect(sync.revitSyncProgressStatus()).toBe('Error');
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      expect(sync.revitSyncProgressStatus()).toBe('NotStarted');
    });
  });

  describe('an export', () => {
    it('is listened to before it is sent, carries a lower-case v4 id and the chosen view, and its success starts the poll', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      // The add-in answers at once: the event comes before the command resolves.
      host.handlers['export_revit_project'] = (args) => {
        host.emit('export-revit-project', {
          id: args['id'],
          status: 'Success',
          import_id: 'imp-9',
          error_message: null,
        });
        return null;
      };
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      await flush();

      const [call] = host.callsOf('export_revit_project');
      expect(call.args).toEqual({
        id: expect.stringMatching(
          /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
        ),
        instanceId: 'A',
        view: { id: 11, name: '{3D}' },
        projectId: 'p-1',
      });
      expect(sync.revitSyncProgressStatus()).toBe('Success');
      expect(sync.errorMessage()).toBeNull();
      expect(sync.activeImport()).toBe('imp-9');
      expect(history.getImports).toHaveBeenCalledWith(1);
      expect(navigate).toHaveBeenCalledWith(
        ['overview'],
        expect.objectContaining({ replaceUrl: true }),
      );
      expect(names()).toEqual(['Project_Revit_Export_Started', 'Project_Revit_Export_Finished']);
      expect(sent[0]).toMatchObject({
        export_id: call.args!['id'],
        project_id: 'p-1',
        revit_instance_id: 'A',
        revit_project_filename: 'Tower.rvt',
        revit_project_view_name: '{3D}',
      });
      expect(sent[1]).toMatchObject({ export_id: call.args!['id'], status: 'success' });
    });

    it('ignores the events of another export and ends its listener after the last event', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      const exportId = host.callsOf('export_revit_project')[0].args!['id'];
      host.emit('export-revit-project', {
        id: 'someone-else',
        status: 'Error',
        import_id: null,
        error_message: 'x',
      });
      expect(sync.revitSyncProgressStatus()).toBe('InProgress');
      host.emit('export-revit-project', {
        id: exportId,
        status: 'Error',
        import_id: null,
        error_message: 'Failed to import revit project: no view',
      });
      expect(sync.revitSyncProgressStatus()).toBe('Error');
      expect(sync.errorMessage()).toBe('Failed to import revit project: no view');
      expect(sent[1]).toMatchObject({ status: 'error' });
      // A late event of the ended export changes nothing.
      host.emit('export-revit-project', {
        id: exportId,
        status: 'Success',
        import_id: 'late',
        error_message: null,
      });
      expect(sync.activeImport()).toBeNull();
      expect(sync.revitSyncProgressStatus()).toBe('Error');
    });

    it('a rejected command shows Error with the rejection text', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      host.handlers['export_revit_project'] = () => {
        throw 'command_progress.revit.failed.no_revit_instance';
      };
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      await flush();
      expect(sync.revitSyncProgressStatus()).toBe('Error');
      expect(sync.errorMessage()).toBe('command_progress.revit.failed.no_revit_instance');
      expect(names()).toEqual(['Project_Revit_Export_Started', 'Project_Revit_Export_Finished']);
    });

    it('ends in Error when its Revit disconnects', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', 'Tower.rvt'), dto('B', 'Other.rvt')]);
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      host.emit('revit-document-state', [dto('B', 'Other.rvt')]);
      expect(sync.revitSyncProgressStatus()).toBe('Error');
      expect(sync.errorMessage()).toBe('Lost connection to Revit');
    });

    it('starts nothing without a view or a document', async () => {
      const sync = await create();
      host.emit('revit-document-state', [dto('A', null)]);
      await sync.startExport({ id: '11', text: '{3D}' }, 'p-1');
      host.emit('revit-document-state', [dto('A', 'Tower.rvt')]);
      await sync.startExport(null, 'p-1');
      expect(host.callsOf('export_revit_project')).toEqual([]);
      expect(sent).toEqual([]);
    });
  });

  describe('polling the import', () => {
    beforeEach(() => vi.useFakeTimers());

    async function resumeWith(status: string) {
      const sync = await create();
      imports$.next(page({ id: 'old', status: 'DONE' }, { id: 'imp-1', status }));
      await vi.advanceTimersByTimeAsync(0);
      return sync;
    }

    it('resumes a running import from the first page, 5 s then every 15 s', async () => {
      localStorage.setItem('hidden-project-sync-banners', JSON.stringify(['p-1', 'p-2']));
      const sync = await resumeWith('QUEUED');
      expect(sync.activeImport()).toBe('imp-1');
      expect(navigate).toHaveBeenCalledWith(
        ['overview'],
        expect.objectContaining({ replaceUrl: true }),
      );
      expect(TestBed.inject(LocalStoreService).getHiddenProjectSyncBanners()).toEqual(['p-2']);
      await vi.advanceTimersByTimeAsync(FIRST_POLL_MS - 1);
      expect(statusCalls).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(statusCalls).toBe(1);
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
      expect(statusCalls).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(statusCalls).toBe(2);
    });

    it('does not resume when no import of the first page is running', async () => {
      const sync = await resumeWith('ERROR');
      expect(sync.activeImport()).toBeNull();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(statusCalls).toBe(0);
    });

    it.each([
      ['DONE', 1],
      ['ERROR', 0],
    ])(
      '%s reloads the project, its syncs and the banner once, and stops',
      async (status, bursts) => {
        statusAnswers = [() => of({ status: 'CLIENT_UPLOAD' }), () => of({ status })];
        const banner = vi.fn();
        document.addEventListener(SHOW_UPDATE_BANNER, banner);
        const sync = await resumeWith('PROJECT_IMPORT');
        await vi.advanceTimersByTimeAsync(FIRST_POLL_MS);
        expect(store.fetchProject).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
        expect(confetti).toHaveBeenCalledTimes(bursts);
        if (bursts) {
          expect(confetti).toHaveBeenCalledWith(window.innerWidth / 2, window.innerHeight / 2);
        }
        expect(sync.activeImport()).toBeNull();
        expect(store.fetchProject).toHaveBeenCalledTimes(1);
        expect(history.getImports).toHaveBeenCalledWith(1);
        expect(banner).toHaveBeenCalledTimes(1);
        await vi.advanceTimersByTimeAsync(5 * POLL_INTERVAL_MS);
        expect(statusCalls).toBe(2);
        document.removeEventListener(SHOW_UPDATE_BANNER, banner);
      },
    );

    it('keeps polling a status it does not end on (CLIENT_UPLOAD, unknown)', async () => {
      statusAnswers = [
        () => of({ status: 'CLIENT_UPLOAD' }),
        () => of({ status: 'SOMETHING_NEW' }),
      ];
      const sync = await resumeWith('QUEUED');
      await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + 3 * POLL_INTERVAL_MS);
      expect(statusCalls).toBe(4);
      expect(sync.activeImport()).toBe('imp-1');
    });

    it('retries a failed status request with backoff before counting it', async () => {
      const fail = () => throwError(() => new Error('500'));
      statusAnswers = [fail, fail, () => of({ status: 'DONE' })];
      const sync = await resumeWith('QUEUED');
      await vi.advanceTimersByTimeAsync(FIRST_POLL_MS);
      expect(statusCalls).toBe(1);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(statusCalls).toBe(2);
      await vi.advanceTimersByTimeAsync(2_000);
      expect(statusCalls).toBe(3);
      expect(sync.statusUnreadable()).toBe(false);
      expect(sync.activeImport()).toBeNull();
      expect(store.fetchProject).toHaveBeenCalledTimes(1);
    });

    it('gives up after three retries, says so, and reads again on request', async () => {
      const fail = () => throwError(() => new Error('500'));
      statusAnswers = [fail, fail, fail, fail, () => of({ status: 'DONE' })];
      const sync = await resumeWith('QUEUED');
      await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + 1_000 + 2_000 + 4_000);
      expect(statusCalls).toBe(4);
      expect(sync.statusUnreadable()).toBe(true);
      expect(sync.activeImport()).toBe('imp-1');
      await vi.advanceTimersByTimeAsync(5 * POLL_INTERVAL_MS);
      expect(statusCalls).toBe(4);
      expect(store.fetchProject).not.toHaveBeenCalled();

      sync.retryImportStatus();
      await vi.advanceTimersByTimeAsync(0);
      expect(statusCalls).toBe(5);
      expect(sync.statusUnreadable()).toBe(false);
      expect(sync.activeImport()).toBeNull();
    });

    it('stops when the page closes', async () => {
      await resumeWith('QUEUED');
      TestBed.resetTestingModule();
      await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + POLL_INTERVAL_MS);
      expect(statusCalls).toBe(0);
    });
  });

  describe('starting Revit', () => {
    beforeEach(() => vi.useFakeTimers());

    it('is busy until a Revit connects, and free again when none connects in time', async () => {
      host.handlers['launch_revit'] = () => null;
      const sync = await create();
      await sync.launchRevit();
      expect(sync.loadingRevit()).toBe(true);
      expect(host.callsOf('launch_revit')[0].args).toEqual({ version: 2026 });
      expect(names()).toEqual(['Project_Start_Revit_Clicked']);
      await sync.launchRevit();
      expect(host.callsOf('launch_revit')).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(LAUNCH_REVIT_TIMEOUT_MS);
      expect(sync.loadingRevit()).toBe(false);

      await sync.launchRevit();
      host.emit('revit-document-state', [dto('A', null)]);
      expect(sync.loadingRevit()).toBe(false);
      expect(sync.revitSyncProgressStatus()).toBe('ActiveProjectMissing');
    });

    it('is free again when the start is refused, and starts nothing without an installed Revit', async () => {
      host.handlers['launch_revit'] = () => {
        throw 'no such program';
      };
      const sync = await create();
      await sync.launchRevit();
      expect(sync.loadingRevit()).toBe(false);
      expect(names()).toEqual([]);

      host.handlers['plugin:fs|exists'] = () => false;
      TestBed.resetTestingModule();
    });
  });
});

describe('ProjectSyncService without an installed Revit', () => {
  it('says so in an alert and stays free', async () => {
    const host = new FakeHost();
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => false;
    TestBed.configureTestingModule({
      providers: [
        provideZonelessChangeDetection(),
        provideRouter([]),
        provideTranslateService({ lang: 'en' }),
        { provide: HOST, useValue: host.asHost() },
        { provide: ProjectStore, useValue: { projectId: signal('p-1') } },
        { provide: SyncHistoryStore, useValue: { imports$: of(null) } },
        { provide: ImportStatusApiService, useValue: {} },
        ProjectSyncService,
      ],
    });
    TestBed.inject(AppConfigService).appConfig = { ...TEST_CONFIG, revitInstallRoot: '/opt/rv' };
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(() => undefined);
    const sync = TestBed.inject(ProjectSyncService);
    await sync.launchRevit();
    expect(sync.loadingRevit()).toBe(false);
    expect(host.callsOf('launch_revit')).toEqual([]);
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .map((t) => t.title),
    ).toEqual(['launch-revit-failed.title']);
  });
});
