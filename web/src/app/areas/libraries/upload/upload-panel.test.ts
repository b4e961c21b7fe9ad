import { Component, inject } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from '@ngx-translate/core';
import { Observable, Subject, firstValueFrom, of } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { BundledTranslationLoader } from '../../../core/i18n/translation-loader';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders } from '../../../testing/scripted-far-side';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob } from './upload-job';
import { FileParsedEvent, UploadWorkerPort, UploadedFileEntry } from './upload-job.models';
import { UploadWorkerRequest, UploadWorkerStatus } from './upload-worker.protocol';
import { UploadFileIssue } from './upload.models';
import { categoryGroups, panelView, skippedGroups } from './upload-panel';
import { UploadPanelComponent } from './upload-panel.component';

// jsdom has no modal dialogs: enough of one to open and close.
beforeAll(() => {
  const proto = HTMLDialogElement.prototype as HTMLDialogElement & Record<string, unknown>;
  proto.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  proto.close ??= function (this: HTMLDialogElement) {
    if (this.hasAttribute('open')) {
      this.removeAttribute('open');
      this.dispatchEvent(new Event('close'));
    }
  };
});

/** Shows the panel of the registered job, as the library frame does. */
@Component({
  imports: [UploadPanelComponent],
  template: `
    @if (registry.jobs()[0]; as job) {
      <library-upload-progress-modal [job]="job" />
    }
  `,
})
class PanelHost {
  readonly registry = inject(JobsRegistry);
}

describe('upload panel form', () => {
  const job = (fileCount: number, started: boolean, completed: boolean, completedCount = 0) => ({
    fileCount,
    started,
    completed,
    completedCount,
  });

  it.each([
    [
      'not started, with files',
      job(3, false, false),
      {
        body: 'preview',
        title: 'library.upload-modal.preview.title',
        params: { count: 3 },
        closable: false,
      },
    ],
    ['all skipped', job(0, false, false), { body: 'preview', title: 'upload', closable: true }],
    // A job of skipped files only that was stopped (Revit went) has nothing to report.
    [
      'all skipped, stopped',
      job(0, false, true),
      { body: 'preview', title: 'upload', closable: true },
    ],
    [
      'running',
      job(3, true, false),
      { body: 'progress', title: 'library.upload-modal.uploading.title', closable: false },
    ],
    [
      'completed',
      job(3, true, true, 2),
      {
        body: 'report',
        title: 'library.upload-modal.report.title',
        params: { count: 2 },
        closable: true,
      },
    ],
    [
      'stopped before it started',
      job(3, false, true, 0),
      {
        body: 'report',
        title: 'library.upload-modal.report.title',
        params: { count: 0 },
        closable: true,
      },
    ],
  ] as const)('%s', (_, state, expected) => {
    expect(panelView(state)).toEqual(expected);
  });

  it('groups skipped files by extension in key order, names without one under "Other"', () => {
    const skip = (name: string, extension?: string): UploadFileIssue => ({
      name,
      message: 'm',
      ...(extension === undefined ? {} : { extension }),
    });
    const groups = skippedGroups([
      skip('b.zip', 'zip'),
      skip('README'),
      skip('a.docx', 'docx'),
      skip('c.zip', 'zip'),
      skip('Makefile'),
    ]);
    expect(groups.map((g) => [g.key, g.label, g.files.map((f) => f.name)])).toEqual([
      ['docx', 'DOCX', ['a.docx']],
      ['Other', null, ['README', 'Makefile']],
      ['zip', 'ZIP', ['b.zip', 'c.zip']],
    ]);
  });

  it('groups completed files by category in order and leaves out those without one', () => {
    const done = (name: string, category: string | null): UploadedFileEntry => ({
      name,
      category,
      revitVersion: null,
      fileId: name,
      fileSize: 1,
    });
    const groups = categoryGroups([
      done('w.rfa', 'Windows'),
      done('d.rfa', 'Doors'),
      done('x.pdf', null),
      done('e.rfa', 'Doors'),
    ]);
    expect(groups.map((g) => [g.label, g.files.map((f) => f.name)])).toEqual([
      ['Doors', ['d.rfa', 'e.rfa']],
      ['Windows', ['w.rfa']],
    ]);
  });
});

/** The upload worker as the job sees it; the test says what it answers. */
class FakeWorker implements UploadWorkerPort {
  readonly posted: UploadWorkerRequest[] = [];
  terminated = false;
  private readonly listeners = new Map<string, Set<(e: Event) => void>>();

  postMessage(message: UploadWorkerRequest): void {
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  addEventListener(type: string, listener: (e: Event) => void): void {
    this.listeners.set(type, (this.listeners.get(type) ?? new Set()).add(listener));
  }
  removeEventListener(type: string, listener: (e: Event) => void): void {
    this.listeners.get(type)?.delete(listener);
  }
  reply(status: UploadWorkerStatus, currentCount: number, totalCount: number): void {
    const payload = { uuid: this.posted[0].uuid, currentCount, totalCount, status };
    const event = new MessageEvent('message', { data: { messageType: 0, payload } });
    for (const l of [...(this.listeners.get('message') ?? [])]) l(event);
  }
}

describe('upload panel', () => {
  let fixture: ComponentFixture<PanelHost>;
  let el: HTMLElement;
  let worker: FakeWorker;
  let parsed: ((e: { payload: FileParsedEvent }) => void) | null;
  let serviceCalls: string[];
  let sent: { eventName: string; [k: string]: unknown }[];
  let fileEntries: Subject<void>;

  async function setup() {
    const far = new ScriptedFarSide();
    far.host.handlers['get_revit_instances'] = () => [];
    far.host.handlers['open_external_url'] = () => null;
    TestBed.configureTestingModule({
      providers: [
        farSideTestProviders(far),
        provideTranslateService({
          lang: 'en',
          fallbackLang: 'en',
          loader: provideTranslateLoader(BundledTranslationLoader),
        }),
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation(
      (e) => void sent.push(e as never),
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    serviceCalls = [];
    parsed = null;
    fileEntries = new Subject<void>();
    return far;
  }

  /** A job whose library service, host and worker answer as the test says. */
  function makeJob(files: File[], skipped: UploadFileIssue[] = []): UploadJob {
    const entry = (name: string): Observable<{ fileId: string; blobSasUri: string }> =>
      new Observable((s) =>
        fileEntries.subscribe(() => {
          s.next({ fileId: `id-${name}`, blobSasUri: `https://blob.test/${name}?sig=s` });
          s.complete();
        }),
      );
    const job = new UploadJob(
      { id: 'job-1', libraryId: 'L1', instanceId: 'rv1', files, skipped },
      {
        api: {
          createDbFileEntry: (_l: string, _j: string, name: string) => entry(name),
          completeJob: () => (serviceCalls.push('complete'), of(null)),
          deleteJob: () => (serviceCalls.push('delete'), of(null)),
        } as never,
        bridge: {
          listen: (_: string, cb: typeof parsed) => {
            parsed = cb;
            return Promise.resolve(() => (parsed = null));
          },
          processJob: () => Promise.resolve(null),
          cancelProcessJob: () => (serviceCalls.push('cancel_process_job'), Promise.resolve(null)),
        } as never,
        createWorker: () => (worker = new FakeWorker()),
      },
    );
    if (files.length > 0) job.createdOnService();
    TestBed.inject(JobsRegistry).addJob(job);
    fixture = TestBed.createComponent(PanelHost);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    return job;
  }

  async function settle() {
    TestBed.tick();
    await flush(30);
    TestBed.tick();
  }

  afterEach(() => {
    fixture?.destroy();
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  const text = (sel: string) => el.querySelector(sel)?.textContent?.replace(/\s+/g, ' ').trim();
  const title = () => text('[data-test="upload-panel-title"]');
  const click = async (sel: string) => {
    const target = document.querySelector<HTMLElement>(sel);
    expect(target, sel).not.toBeNull();
    target!.click();
    await settle();
  };
  const registered = () =>
    TestBed.inject(JobsRegistry)
      .getJobs()
      .map((j) => j.id);
  const event = (fileId: string, over: Partial<FileParsedEvent> = {}): FileParsedEvent => ({
    job_id: 'job-1',
    file_id: fileId,
    category: null,
    revit_version: null,
    current_count: 1,
    total_count: 2,
    completed: false,
    success: true,
    error: null,
    ...over,
  });

  it('previews a job with skipped files, its groups, and waits for "Proceed with Upload"', async () => {
    await setup();
    const job = makeJob(
      [new File(['a'], 'Door.rfa'), new File(['b'], 'Plan.pdf')],
      [
        {
          name: 'notes.docx',
          extension: 'docx',
          message: 'upload.report.skipped.unsupported-filetype',
        },
        { name: '<b>README</b>', message: 'upload.report.skipped.unsupported-filetype' },
      ],
    );
    await settle();
    expect(title()).toBe('2 files ready to upload');
    expect(el.querySelector('[data-test="upload-panel-close"]')).toBeNull();
    expect(text('[data-test="skipped-title"]')).toBe('2 files will be skipped');
    const headers = [...el.querySelectorAll('orvel-accordion .header')].map((h) =>
      h.textContent!.trim(),
    );
    expect(headers).toEqual(['DOCX - 1', 'Other - 1']);

    // Opening a group shows its files (names as text) and is told.
    await click('orvel-accordion[data-group="Other"] .header');
    const card = el.querySelector('orvel-accordion[data-group="Other"] app-file-card-upload')!;
    expect(card.getAttribute('data-type')).toBe('warning');
    expect(card.querySelector('b')).toBeNull();
    expect(card.textContent).toContain('<b>README</b>');
    expect(card.textContent).toContain('This file type is not supported');
    expect(sent.map((e) => [e.eventName, e['file_extension']])).toEqual([
      ['Library_UploadPreview_Accordion_Expanded', 'Other'],
    ]);

    await click('[data-test="supported-file-types"]');
    expect(job.started()).toBe(false);
    expect(text('[data-test="preview-start"]')).toBe('Proceed with Upload');
    await click('[data-test="preview-start"]');
    expect(job.started()).toBe(true);
    expect(sent.at(-1)).toMatchObject({
      eventName: 'Library_UploadPreview_Button_Clicked',
      action: 'start',
      skipped_files_extensions: ['docx', ''],
    });
    expect(title()).toBe('Uploading...');
  });

  it('opens the supported file types on the marketing site', async () => {
    const far = await setup();
    makeJob([], [{ name: 'a.zip', extension: 'zip', message: 'm' }]);
    await settle();
    await click('[data-test="supported-file-types"]');
    expect(far.host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: 'https://www.example.test/design-app/faq' },
    ]);
  });

  it('all skipped: headed "Upload", closable, nothing to start, closing forgets the job', async () => {
    await setup();
    makeJob([], [{ name: 'a.zip', extension: 'zip', message: 'm' }]);
    await settle();
    expect(title()).toBe('Upload');
    expect(text('[data-test="skipped-title"]')).toBe('All 1 files were skipped');
    expect(el.querySelector('[data-test="preview-start"]')).toBeNull();
    expect(el.querySelector('[data-test="preview-cancel"]')).toBeNull();
    await click('[data-test="upload-panel-close"]');
    expect(registered()).toEqual([]);
  });

  it('cancel in the preview deletes the job and removes it without a report or toast', async () => {
    await setup();
    const job = makeJob(
      [new File(['a'], 'Door.rfa')],
      [{ name: 'x.zip', extension: 'zip', message: 'm' }],
    );
    await settle();
    await click('[data-test="preview-cancel"]');
    expect(job.started()).toBe(false);
    expect(serviceCalls).toEqual(['delete']);
    expect(registered()).toEqual([]);
    expect(sent.at(-1)).toMatchObject({ action: 'cancel', skipped_files_extensions: ['zip'] });
    expect(TestBed.inject(ToasterService).toasts()).toEqual([]);
  });

  it('shows the step and the files of the running stage; the header folds the panel', async () => {
    await setup();
    const job = makeJob([new File(['a'], 'Door.rfa'), new File(['b'], 'Plan.pdf')]);
    void job.start();
    await settle();
    expect(title()).toBe('Uploading...');
    expect(text('[data-test="upload-step"]')).toBe('STEP 1/3 \u22C5 READ');
    expect(text('[data-test="upload-file-progress"]')).toBe('0/2 files');

    fileEntries.next();
    await settle();
    expect(text('[data-test="upload-step"]')).toBe('STEP 2/3 \u22C5 UPLOAD');
    worker.reply('in-progress', 1, 2);
    await settle();
    expect(text('[data-test="upload-file-progress"]')).toBe('1/2 files');

    worker.reply('completed', 2, 2);
    await settle();
    expect(text('[data-test="upload-step"]')).toBe('STEP 3/3 \u22C5 INDEX');
    expect(el.textContent).toContain('Revit connected');

    await click('[data-test="upload-panel-header"]');
    expect(el.querySelector('app-stage-progress-indicator')).toBeNull();
    await click('[data-test="upload-panel-header"]');
    expect(el.querySelector('app-stage-progress-indicator')).not.toBeNull();
  });

  it('cancel while running asks first; keeping on changes nothing, cancelling ends with the toast', async () => {
    await setup();
    const job = makeJob([new File(['a'], 'Door.rfa')]);
    void job.start();
    fileEntries.next();
    await settle();
    expect(worker.posted).toHaveLength(1);

    await click('[data-test="upload-cancel"]');
    expect(document.querySelector('dialog')?.textContent).toContain('Cancel the upload?');
    await click('[data-test="upload-cancel-keep"]');
    expect(job.isCompleted()).toBe(false);
    expect(document.querySelector('[data-test="upload-cancel-confirm"]')).toBeNull();

    await click('[data-test="upload-cancel"]');
    await click('[data-test="upload-cancel-confirm"]');
    await settle();
    expect(job.isCompleted()).toBe(true);
    expect(worker.terminated).toBe(true);
    expect(serviceCalls).toEqual(['delete']);
    expect(registered()).toEqual([]);
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .map((t) => [t.type, t.title]),
    ).toEqual([['success', 'library.upload.cancelled']]);
  });

  async function runToReport(files: File[], events: FileParsedEvent[]) {
    const job = makeJob(files);
    void job.start();
    fileEntries.next();
    await settle();
    worker.reply('completed', files.length, files.length);
    await settle();
    for (const e of events) parsed!({ payload: e });
    await settle();
    expect(job.isCompleted()).toBe(true);
    return job;
  }

  it('reports completed files by category; a file opens its details', async () => {
    await setup();
    await runToReport(
      [new File(['aa'], 'Door.rfa'), new File(['b'], 'Window.rfa'), new File(['c'], 'Plan.pdf')],
      [
        event('id-Window.rfa', { category: 'Windows', revit_version: '2024' }),
        event('id-Door.rfa', { category: 'Doors', revit_version: '2025' }),
        event('id-Plan.pdf', { category: null, completed: true }),
      ],
    );
    expect(title()).toBe('3 files uploaded');
    expect(serviceCalls).toEqual(['complete']);
    const headers = [...el.querySelectorAll('upload-report orvel-accordion .header')].map((h) =>
      h.textContent!.trim(),
    );
    expect(headers).toEqual(['Doors - 1', 'Windows - 1']);
    await click('upload-report orvel-accordion[data-group="Doors"] .header');
    await click('[data-test="report-file"]');
    const details = el.querySelector('library-file-details');
    expect(details).not.toBeNull();

    await click('[data-test="upload-report-close"]');
    expect(registered()).toEqual([]);
  });

  it('reports failed files with their translated messages, the completed count above them', async () => {
    await setup();
    await runToReport(
      [new File(['a'], 'Door.rfa'), new File(['b'], 'Broken.rfa'), new File(['c'], 'Odd.rfa')],
      [
        event('id-Door.rfa', { category: 'Doors' }),
        event('id-Broken.rfa', { success: false, error: null }),
        event('id-Odd.rfa', {
          success: false,
          error: 'Host said: {{no}} <i>x</i>',
          completed: true,
        }),
      ],
    );
    expect(title()).toBe('1 files uploaded');
    expect(text('[data-test="report-success"]')).toBe('1 files uploaded');
    expect(text('[data-test="report-failed-title"]')).toBe('2 files failed');
    expect(text('[data-test="report-failed-sub-text"]')).toBe('These files could not be uploaded.');
    const cards = [...el.querySelectorAll('upload-report app-file-card-upload')];
    expect(cards.map((c) => c.getAttribute('data-type'))).toEqual(['error', 'error']);
    expect(cards.map((c) => c.textContent)).toEqual([
      expect.stringContaining('Failed processing family'),
      expect.stringContaining('Host said: {{no}} <i>x</i>'),
    ]);
    expect(el.querySelector('upload-report i:not([class])')).toBeNull();
  });

  it('a job aborted when Revit went says so above its failed files', async () => {
    await setup();
    const job = makeJob([new File(['a'], 'Door.rfa')]);
    void job.start();
    fileEntries.next();
    await settle();
    job.abort('library.upload-report.revit-disconnected.error');
    await settle();
    expect(title()).toBe('0 files uploaded');
    expect(text('[data-test="report-failed-sub-text"]')).toBe('Revit disconnected');
    expect(text('upload-report app-file-card-upload')).toContain('Something went wrong');
    expect(el.querySelector('[data-test="report-success"]')).toBeNull();
  });
});
