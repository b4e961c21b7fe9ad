import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { Component, provideZonelessChangeDetection } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, Routes, provideRouter, withRouterConfig } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { NativeHttpBackend } from '../../../core/http/native-http-backend';
import { AppInsightsService } from '../../../core/telemetry/app-insights.service';
import { SessionRecordingService } from '../../../core/telemetry/session-recording.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { HOST } from '../../../host/host';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../../testing/fake-host';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { DrilldownService } from '../figures/drilldown.service';
import { ImportStatusApiService } from '../project-api.service';
import { ProjectTelemetryService } from '../project-telemetry';
import { OPEN_SYNC_MODAL } from '../project.models';
import { OPEN_FILE_TIMEOUT_MS, ProjectComponent, SURVEY_DELAY_MS } from './project.component';
import { ProjectStore } from './project.store';

@Component({ template: `<div style="height: 5000px">page</div>` })
class Page {}

const routes: Routes = [
  {
    path: 'projects',
    providers: [ImportStatusApiService],
    children: [
      {
        path: ':projectId',
        component: ProjectComponent,
        children: [
          { path: 'overview', component: Page },
          { path: 'import', component: Page },
          { path: 'settings', component: Page },
        ],
      },
    ],
  },
];

const API = TEST_CONFIG.api.quevant;
const ok = (body: unknown): FakeResponse => ({ status: 200, body: JSON.stringify(body) });

describe('the project page', () => {
  let host: FakeHost;
  let project: Record<string, unknown>;
  let imports: { id: string; status: string; originalFilename?: string; viewName?: string }[];
  let log: string[];
  let sent: { eventName: string; [k: string]: unknown }[];
  let harness: RouterTestingHarness;
  let el: HTMLElement;

  beforeAll(() => stubModalDialogs());

  beforeEach(async () => {
    localStorage.clear();
    log = [];
    project = {
      id: 'p-1',
      name: '<b>Tower</b>',
      gfa: 1250,
      totalCarbon: 12000,
      includeBiogenic: true,
    };
    imports = [{ id: 'i-1', status: 'DONE', originalFilename: 'Tower.rvt', viewName: '{3D}' }];
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    host.handlers['get_revit_instances'] = () => [];
    host.handlers['plugin:fs|exists'] = () => false;
    host.handlers['get_project_file_path'] = () => '/home/ada/models/Tower.rvt';
    host.handlers['set_project_file_path'] = () => null;
    host.respond = (req: SentRequest) => {
      const url = req.url.split('?')[0];
      log.push(`${req.method} ${url.replace(API, '')}`);
      if (req.method === 'GET' && url === `${API}/project/p-1`) return ok(project);
      if (req.method === 'PUT' && url === `${API}/project/p-1`) {
        Object.assign(project, JSON.parse(new TextDecoder().decode(req.body!)));
        return { status: 204 };
      }
      if (url === `${API}/project/p-1/imports`) {
        return ok({ data: imports, meta: { page: 1, totalPages: 1 } });
      }
      if (url.startsWith(`${API}/import/`)) return ok({ status: 'QUEUED' });
      return { status: 404 };
    };
    TestBed.configureTestingModule({
      providers: [
        provideZonelessChangeDetection(),
        provideHttpClient(withNoXsrfProtection()),
        { provide: HttpBackend, useExisting: NativeHttpBackend },
        provideTranslateService({ lang: 'en' }),
        provideRouter(routes, withRouterConfig({ paramsInheritanceStrategy: 'always' })),
        { provide: HOST, useValue: host.asHost() },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    TestBed.inject(TranslateService).setTranslation('en', {
      'project.sync-state.title': 'Syncing {{ projectName }}',
      'project.overview.toaster.file-not-found.title': 'Model not found',
      'project.overview.toaster.file-not-found.action': 'Go to settings',
    });
    vi.spyOn(TestBed.inject(DrilldownService), 'clearProjectCache').mockImplementation((id) => {
      log.push(`clear ${id}`);
    });
    sent = [];
    vi.spyOn(TestBed.inject(ProjectTelemetryService), 'send').mockImplementation((e) => {
      sent.push(e as unknown as { eventName: string });
    });
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(() => undefined);
    vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(
      () => undefined,
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    harness = await RouterTestingHarness.create();
    el = harness.fixture.nativeElement as HTMLElement;
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function settle() {
    for (let i = 0; i < 3; i++) {
      if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(10);
      else await flush(50);
      harness.detectChanges();
    }
  }

  async function go(url: string, state?: object) {
    await TestBed.inject(Router).navigateByUrl(url, state ? { state } : {});
    await settle();
  }

  const q = (selector: string) => el.querySelector<HTMLElement>(selector);
  const projectStore = () =>
    harness.fixture.debugElement
      .query((d) => d.componentInstance instanceof ProjectComponent)!
      .injector.get(ProjectStore);

  it('loads the project after dropping its cached breakdown, with its stored Revit file', async () => {
    await go('/projects/p-1/overview');
    expect(log.slice(0, 2)).toEqual(['clear p-1', 'GET /project/p-1']);
    expect(projectStore().project()).toMatchObject({
      id: 'p-1',
      filePath: '/home/ada/models/Tower.rvt',
    });
    expect(host.callsOf('get_project_file_path')[0].args).toEqual({ projectId: 'p-1' });
    // Names are text.
    expect(q('[data-test="project-name"]')!.textContent).toBe('<b>Tower</b>');
    expect(q('[data-test="project-name"] b')).toBeNull();
    expect(q('[data-test="project-gfa"]')!.textContent).toContain('m²');
    expect(q('[data-test="open-revit-file"]')).not.toBeNull();
  });

  it('updates: PUT then a fresh read; the file path is stored and joined', async () => {
    await go('/projects/p-1/overview');
    log.length = 0;
    await firstValueFrom(projectStore().updateProject('p-1', { name: 'Tower B' }), {
      defaultValue: undefined,
    });
    expect(log).toEqual(['PUT /project/p-1', 'clear p-1', 'GET /project/p-1']);
    expect(projectStore().project()?.name).toBe('Tower B');
    await projectStore().updateFilePath('/home/ada/Tower B.rvt');
    expect(host.callsOf('set_project_file_path')[0].args).toEqual({
      projectId: 'p-1',
      filePath: '/home/ada/Tower B.rvt',
    });
    expect(projectStore().project()?.filePath).toBe('/home/ada/Tower B.rvt');
  });

  it.each([
    ['connect', 'Project_Connect_Model_Clicked'],
    ['sync', 'Project_Sync_Model_Clicked'],
  ])(
    'the "openSyncModal" event with source %s opens the dialog and reports %s',
    async (source, event) => {
      await go('/projects/p-1/overview');
      document.dispatchEvent(new CustomEvent(OPEN_SYNC_MODAL, { detail: { source } }));
      await settle();
      expect(q('sync-project')).not.toBeNull();
      expect(q('.orvel-stepper')).toBeNull(); // the project has figures already
      expect(sent).toEqual([
        expect.objectContaining({
          eventName: event,
          project_id: 'p-1',
          revit_running: false,
          active_revit_project: false,
        }),
      ]);
    },
  );

  it('opens the dialog with the steps when it arrives from creation, once the project is loaded', async () => {
    project['totalCarbon'] = 0;
    imports = [];
    await go('/projects/p-1/overview', { openSyncModal: 'connect' });
    expect(q('sync-project')).not.toBeNull();
    expect(q('.orvel-stepper')).not.toBeNull();
    expect(sent.map((e) => e.eventName)).toEqual(['Project_Connect_Model_Clicked']);
    // An empty project: no actions but the profile, the empty panel on the overview.
    expect(q('[data-test="sync-button"]')).toBeNull();
    expect(q('[data-test="empty-panel"]')).not.toBeNull();
  });

  it('a missing Revit file gives a toast whose action leads to the settings', async () => {
    await go('/projects/p-1/overview');
    q('[data-test="open-revit-file"]')!.click();
    await settle();
    expect(host.callsOf('plugin:fs|exists').at(-1)!.args).toEqual({
      path: '/home/ada/models/Tower.rvt',
    });
    expect(host.callsOf('plugin:opener|open_path')).toEqual([]);
    const toast = TestBed.inject(ToasterService).toasts().at(-1)!;
    expect(toast.title).toBe('Model not found');
    toast.action!.handler();
    await settle();
    expect(TestBed.inject(Router).url).toBe('/projects/p-1/settings');
    expect((q('[data-test="open-revit-file"]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('an opened file keeps the button busy until Revit shows it', async () => {
    host.handlers['plugin:fs|exists'] = () => true;
    host.handlers['plugin:opener|open_path'] = () => null;
    await go('/projects/p-1/overview');
    q('[data-test="open-revit-file"]')!.click();
    await settle();
    expect(host.callsOf('plugin:opener|open_path')[0].args).toEqual({
      path: '/home/ada/models/Tower.rvt',
    });
    const button = () => q('[data-test="open-revit-file"]') as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    host.emit('revit-document-state', [
      { instance_id: 'A', revit_version: '2024', active_document: 'Tower.rvt', views: [] },
    ]);
    await settle();
    expect(button().disabled).toBe(false);
    expect(button().textContent).toContain('project.overview.cta.open-active-revit');
  });

  it('the file button is free again when Revit does not show the file in time', async () => {
    vi.useFakeTimers();
    host.handlers['plugin:fs|exists'] = () => true;
    host.handlers['plugin:opener|open_path'] = () => null;
    await go('/projects/p-1/overview');
    const button = () => q('[data-test="open-revit-file"]') as HTMLButtonElement;
    button().click();
    await settle();
    expect(button().disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(OPEN_FILE_TIMEOUT_MS);
    await settle();
    expect(button().disabled).toBe(false);
  });

  it('while an import runs: the syncing panel, a busy sync button, history and settings disabled', async () => {
    imports = [{ id: 'i-2', status: 'QUEUED', originalFilename: 'Tower.rvt', viewName: '{3D}' }];
    await go('/projects/p-1/import');
    // Resuming the import moves to the overview.
    expect(TestBed.inject(Router).url).toBe('/projects/p-1/overview');
    expect(q('[data-test="syncing-title"]')!.textContent!.trim()).toBe('Syncing <b>Tower</b>');
    expect((q('[data-test="sync-button"]') as HTMLButtonElement).disabled).toBe(true);
    expect(q('[data-test="nav-import"]')!.getAttribute('href')).toBeNull();
    expect(q('[data-test="nav-settings"]')!.getAttribute('aria-disabled')).toBe('true');
    expect(q('[data-test="nav-overview"]')!.getAttribute('href')).toBe('/projects/p-1/overview');
  });

  it('shows the first-sync dialog once, and asks for the survey 10 s after a Revit sync', async () => {
    vi.useFakeTimers();
    const survey = vi.spyOn(TestBed.inject(SessionRecordingService), 'activateFeedback');
    await go('/projects/p-1/overview');
    expect(q('first-sync-modal')).not.toBeNull();
    q('[data-test="first-sync-next"]')!.click();
    await settle();
    q('[data-test="first-sync-next"]')!.click();
    await settle();
    expect(q('first-sync-modal')).toBeNull();
    expect(localStorage.getItem('first-sync-modal-shown')).toBe('true');

    expect(survey).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SURVEY_DELAY_MS);
    expect(survey).toHaveBeenCalledWith('revitModelProject');
  });

  it('scrolls its content to the top after each navigation', async () => {
    await go('/projects/p-1/overview');
    const content = q('[data-test="project-content"]')!;
    content.scrollTop = 400;
    await go('/projects/p-1/settings');
    expect(content.scrollTop).toBe(0);
  });

  it('no first-sync dialog once seen, nor for a model that is not a Revit project', async () => {
    imports = [{ id: 'i-1', status: 'DONE', originalFilename: 'Tower.ifc' }];
    await go('/projects/p-1/overview');
    expect(q('first-sync-modal')).toBeNull();
  });

  it('no first-sync dialog when it was seen before', async () => {
    localStorage.setItem('first-sync-modal-shown', 'true');
    await go('/projects/p-1/overview');
    expect(q('first-sync-modal')).toBeNull();
  });
});
