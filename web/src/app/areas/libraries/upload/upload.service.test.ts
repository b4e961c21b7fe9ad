import { TestBed } from '@angular/core/testing';
import { AppConfigService } from '../../../core/config/app-config.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { FakeResponse, SentRequest, TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibraryRefreshService } from '../library-category.service';
import { LibraryRefreshEvent } from '../library.models';
import { JobsRegistry } from './jobs-registry.service';
import { GENERAL_ERROR, PARSING_FAILED, UploadJob } from './upload-job';
import { FileParsedEvent, UploadWorkerPort } from './upload-job.models';
import { UploadWorkerRequest, UploadWorkerStatus } from './upload-worker.protocol';
import { REVIT_DISCONNECTED, UPLOAD_WORKER_FACTORY, UploadService } from './upload.service';

/** Stands in for the upload worker: records what it is sent and answers as the test says. */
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
  listening(): number {
    return [...this.listeners.values()].reduce((n, s) => n + s.size, 0);
  }
  reply(status: UploadWorkerStatus, currentCount: number, totalCount: number, uuid?: string): void {
    const payload = { uuid: uuid ?? this.posted[0].uuid, currentCount, totalCount, status };
    this.dispatch(new MessageEvent('message', { data: { messageType: 0, payload } }));
  }
  dispatch(event: Event): void {
    for (const l of [...(this.listeners.get(event.type) ?? [])]) l(event);
  }
}

const dto = (id: string) => ({
  instance_id: id,
  revit_version: '2026',
  active_document: 'House.rvt',
  views: [],
});

const file = (name: string, bytes = 3) => new File(['x'.repeat(bytes)], name);
/** A file picked with a folder: its name and where it lay. */
const inFolder = (path: string) => {
  const f = file(path.slice(path.lastIndexOf('/') + 1));
  Object.defineProperty(f, 'webkitRelativePath', { value: path });
  return f;
};

describe('upload jobs', () => {
  let far: ScriptedFarSide;
  let workers: FakeWorker[];
  let sent: unknown[];
  let refreshes: LibraryRefreshEvent[];
  /** Requests matching this stay unanswered until the test answers them. */
  let hold: (url: URL, req: SentRequest) => boolean;
  let space: boolean;
  let fileEntryStatus: number;
  let entriesByName: Map<string, number>;

  beforeEach(async () => {
    far = new ScriptedFarSide();
    workers = [];
    hold = () => false;
    space = true;
    fileEntryStatus = 200;
    entriesByName = new Map();
    far.auto = (url, req) => (hold(url, req) ? undefined : answer(url, req));
    far.host.handlers['get_revit_instances'] = () => [dto('rv1')];
    far.host.handlers['plugin:fs|exists'] = () => false;
    far.host.handlers['process_job'] = () => null;
    far.host.handlers['cancel_process_job'] = () => null;
    TestBed.configureTestingModule({
      providers: [
        farSideTestProviders(far),
        {
          provide: UPLOAD_WORKER_FACTORY,
          useValue: () => {
            const w = new FakeWorker();
            workers.push(w);
            return w;
          },
        },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    refreshes = [];
    TestBed.inject(LibraryRefreshService).refresh$.subscribe((e) => refreshes.push(e));
    TestBed.inject(RevitConnectionService);
    await settle();
  });
  afterEach(() => vi.restoreAllMocks());

  function answer(url: URL, req: SentRequest): FakeResponse {
    const path = url.pathname;
    if (req.method === 'GET' && path.endsWith('/libraries/L1'))
      return json({ id: 'L1', name: 'L', owner: { id: 'u' }, hasAvailableSpace: space });
    if (req.method === 'GET' && path.endsWith('/libraries')) return json([]);
    if (path.endsWith('/files')) {
      if (fileEntryStatus !== 200) return json({}, fileEntryStatus);
      const name = url.searchParams.get('fileName')!;
      // A name met again is another file: "id-Door.rfa", then "id-Door.rfa-2".
      const n = (entriesByName.get(name) ?? 0) + 1;
      entriesByName.set(name, n);
      const unique = n === 1 ? name : `${name}-${n}`;
      return json({ fileId: `id-${unique}`, blobSasUri: `https://blob.test/${unique}?sig=s` });
    }
    return { status: 204 };
  }

  const settle = () => flush(80);
  const service = () => TestBed.inject(UploadService);
  const registry = () => TestBed.inject(JobsRegistry);
  const onlyJob = (): UploadJob => {
    const jobs = registry().getJobs();
    expect(jobs).toHaveLength(1);
    return jobs[0];
  };
  const requests = () => far.host.requests.map((r) => `${r.method} ${new URL(r.url).pathname}`);
  const jobRequests = (method: string) =>
    far.host.requests.filter((r) => r.method === method && r.url.includes('/jobs/'));
  const alerts = () =>
    TestBed.inject(ToasterService)
      .toasts()
      .filter((t) => t.type === 'alert')
      .map((t) => t.title);
  const states = (job: UploadJob) => job.stages.map((s) => s.state());
  const fileParsed = (job: UploadJob, event: Partial<FileParsedEvent>) =>
    far.host.emit('file-parsed', {
      job_id: job.id,
      file_id: '',
      category: null,
      revit_version: null,
      current_count: 0,
      total_count: 0,
      completed: false,
      success: true,
      error: null,
      ...event,
    });
  const fileParsedListeners = () =>
    (far.host as unknown as { listeners: Map<string, unknown[]> }).listeners.get('file-parsed')
      ?.length ?? 0;

  /** Starts a job of `files` and runs it into its upload stage. */
  async function intoUpload(files: File[]): Promise<{ job: UploadJob; worker: FakeWorker }> {
    await service().uploadFiles('L1', { files, skipped: [] }, true);
    await settle();
    const job = onlyJob();
    expect(job.currentStageIndex()).toBe(1);
    expect(workers).toHaveLength(1);
    return { job, worker: workers[0] };
  }

  async function intoIndex(files: File[]): Promise<UploadJob> {
    const { job, worker } = await intoUpload(files);
    worker.reply('completed', files.length, files.length);
    await settle();
    expect(job.currentStageIndex()).toBe(2);
    return job;
  }

  it('runs the three stages to a report and completes the job on the service', async () => {
    const files = [
      file('Door.rfa', 10),
      file('Door.txt', 4),
      file('Sheet.pdf'),
      file('README'),
      file('Plan.rvt'),
    ];
    hold = (url) => url.pathname.endsWith('/files');
    await service().uploadFiles('L1', { files, skipped: [] }, true);
    await settle();
    const job = onlyJob();
    const createJob = far.host.requests.find(
      (r) => r.method === 'POST' && !r.url.includes('/files'),
    )!;
    expect(createJob.url).toBe(
      `${TEST_CONFIG.api.library}/libraries/L1/jobs/${job.id}?totalSize=23`,
    );
    expect(job.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    // Four file entries at a time; the worker is not made before the bytes are due.
    const asked = () => far.pending.map((p) => p.url.searchParams.get('fileName'));
    expect(asked()).toEqual(['Door.rfa', 'Door.txt', 'Sheet.pdf', 'README']);
    expect(workers).toEqual([]);
    for (const name of ['Door.txt', 'README', 'Door.rfa', 'Plan.rvt', 'Sheet.pdf']) {
      const p = far.take('/files', { fileName: name });
      p.answer(answer(p.url, p.req));
      await settle();
      if (name === 'Door.txt')
        expect(asked()).toEqual(['Door.rfa', 'Sheet.pdf', 'README', 'Plan.rvt']);
    }
    expect(job.stages[0].progress()).toEqual({ current: 5, total: 5 });

    const worker = workers[0];
    expect(job.currentStageIndex()).toBe(1);
    expect(worker.posted).toHaveLength(1);
    expect(worker.posted[0].uuid).toBe(job.id);
    // In the order the service answered.
    expect(worker.posted[0].items.map((i) => [i.libraryId, i.file.name, i.fileId])).toEqual(
      ['Door.txt', 'README', 'Door.rfa', 'Plan.rvt', 'Sheet.pdf'].map((n) => ['L1', n, `id-${n}`]),
    );
    expect(worker.posted[0].items[0].blobSasUri).toBe('https://blob.test/Door.txt?sig=s');
    worker.reply('received', 0, 5);
    worker.reply('in-progress', 2, 5, 'another-job'); // not this job's
    expect(job.stages[1].progress()).toEqual({ current: 0, total: 5 });
    worker.reply('in-progress', 3, 5);
    expect(job.stages[1].progress()).toEqual({ current: 3, total: 5 });
    worker.reply('completed', 5, 5);
    await settle();
    expect(worker.terminated).toBe(true);
    expect(worker.listening()).toBe(0);

    expect(job.currentStageIndex()).toBe(2);
    const [processJob] = far.host.callsOf('process_job').map((c) => c.args!);
    expect(processJob).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      instanceId: 'rv1',
      libraryId: 'L1',
      jobId: job.id,
    });
    expect(processJob['id']).not.toBe(job.id);
    // Another job's event, even one that names this job's file, changes nothing.
    fileParsed(job, { job_id: 'other', file_id: 'id-Door.rfa', current_count: 9, completed: true });
    expect(job.stages[2].progress()).toBeNull();
    fileParsed(job, {
      file_id: 'id-Door.rfa',
      category: 'Doors',
      revit_version: '2024',
      current_count: 1,
      total_count: 5,
    });
    fileParsed(job, { file_id: 'id-Sheet.pdf', success: false, current_count: 2, total_count: 5 });
    fileParsed(job, {
      file_id: 'id-README',
      success: false,
      error: 'Unsupported file',
      current_count: 3,
      total_count: 5,
    });
    expect(job.stages[2].progress()).toEqual({ current: 3, total: 5 });
    expect(job.isCompleted()).toBe(false);
    // The host's job ends without naming Door.txt, the catalog it read with Door.rfa.
    fileParsed(job, { file_id: 'id-Plan.rvt', completed: true, current_count: 5, total_count: 5 });
    await settle();

    expect(states(job)).toEqual(['success', 'success', 'success']);
    expect(job.isCompleted()).toBe(true);
    expect(job.report()).toEqual({
      completed: [
        {
          name: 'Door.rfa',
          extension: 'rfa',
          category: 'Doors',
          revitVersion: '2024',
          fileId: 'id-Door.rfa',
          fileSize: 10,
        },
        {
          name: 'Plan.rvt',
          extension: 'rvt',
          category: null,
          revitVersion: null,
          fileId: 'id-Plan.rvt',
          fileSize: 3,
        },
      ],
      failed: [
        { name: 'Sheet.pdf', extension: 'pdf', message: PARSING_FAILED },
        { name: 'README', extension: undefined, message: 'Unsupported file' },
      ],
      skipped: [],
      cancelled: false,
    });
    expect(jobRequests('PATCH').map((r) => r.url)).toEqual([
      `${TEST_CONFIG.api.library}/libraries/L1/jobs/${job.id}/complete`,
    ]);
    expect(jobRequests('DELETE')).toEqual([]);
    expect(fileParsedListeners()).toBe(0);
    // The library's pages and the list of libraries are read again.
    expect(refreshes).toEqual([{ type: 'upload', libraryId: 'L1' }]);
    expect(requests().filter((r) => r === 'GET /libraries')).toHaveLength(1);
    expect(registry().hasActiveJob('L1')).toBe(false);
  });

  it('a file the host never reports is failed, unless it is the catalog it reads with a family', async () => {
    const job = await intoIndex([
      file('Door.RFA'),
      file('Door.txt'),
      file('Door.EU.txt'),
      file('Window.txt'),
      file('Sheet.pdf'),
    ]);
    fileParsed(job, { file_id: 'id-Door.RFA', current_count: 1, total_count: 2 });
    fileParsed(job, { file_id: 'id-Sheet.pdf', completed: true, current_count: 2, total_count: 2 });
    await settle();
    expect(job.report().completed.map((c) => c.name)).toEqual(['Door.RFA', 'Sheet.pdf']);
    expect(job.report().failed).toEqual([
      { name: 'Door.EU.txt', extension: 'txt', message: GENERAL_ERROR },
      { name: 'Window.txt', extension: 'txt', message: GENERAL_ERROR },
    ]);
  });

  it('files of one name from two folders are two files, each reported with its path', async () => {
    const left = inFolder('Doors/Left/Door.rfa');
    const right = inFolder('Doors/Right/Door.rfa');
    const job = await intoIndex([left, right, inFolder('Doors/Plan.pdf')]);
    expect(workers[0].posted[0].items.map((i) => i.file)).toEqual(
      expect.arrayContaining([left, right]),
    );
    fileParsed(job, { file_id: 'id-Door.rfa', category: 'Doors', current_count: 1 });
    fileParsed(job, {
      file_id: 'id-Door.rfa-2',
      success: false,
      error: 'broken',
      current_count: 2,
    });
    fileParsed(job, { file_id: 'id-Plan.pdf', completed: true, current_count: 3 });
    await settle();
    const { completed, failed } = job.report();
    expect(completed.map((c) => [c.name, c.path])).toEqual(
      expect.arrayContaining([['Plan.pdf', undefined]]),
    );
    expect(completed.find((c) => c.name === 'Plan.pdf')).not.toHaveProperty('path');
    const doors = [...completed.filter((c) => c.name === 'Door.rfa'), ...failed];
    expect(doors.map((d) => d.path).sort()).toEqual([
      'Doors/Left/Door.rfa',
      'Doors/Right/Door.rfa',
    ]);
    expect(failed).toEqual([expect.objectContaining({ name: 'Door.rfa', message: 'broken' })]);

    // The report of a job that failed as a whole tells them apart too.
    registry().removeJob(job.id);
    fileEntryStatus = 500;
    await service().uploadFiles('L1', { files: [left, right], skipped: [] }, true);
    await settle();
    expect(
      onlyJob()
        .report()
        .failed.map((f) => f.path),
    ).toEqual(['Doors/Left/Door.rfa', 'Doors/Right/Door.rfa']);
  });

  it('the completing event may come before process_job answers', async () => {
    let answerProcess!: () => void;
    far.host.handlers['process_job'] = () =>
      new Promise<null>((r) => (answerProcess = () => r(null)));
    const job = await intoIndex([file('Door.rfa')]);
    fileParsed(job, { file_id: 'id-Door.rfa', completed: true, current_count: 1, total_count: 1 });
    await settle();
    expect(job.isCompleted()).toBe(true);
    expect(job.report().completed.map((c) => c.name)).toEqual(['Door.rfa']);
    answerProcess();
    await settle();
    expect(job.report().completed).toHaveLength(1);
  });

  // A failing stage skips the ones after it; the job ends with every file
  // failed and is deleted on the service, its worker and listener released.
  it.each<[string, (job: UploadJob, worker: FakeWorker) => void, string[]]>([
    [
      'the worker reports an error',
      (_, w) => w.reply('error', 1, 2),
      ['success', 'error', 'skipped'],
    ],
    ['the worker dies', (_, w) => w.dispatch(new Event('error')), ['success', 'error', 'skipped']],
    [
      'a reply cannot be read',
      (_, w) => w.dispatch(new MessageEvent('messageerror')),
      ['success', 'error', 'skipped'],
    ],
    [
      'process_job is refused',
      (_, w) => {
        far.host.handlers['process_job'] = () => {
          throw 'command_progress.revit.failed.no_revit_instance';
        };
        w.reply('completed', 2, 2);
      },
      ['success', 'success', 'error'],
    ],
  ])('%s', async (_, fail, expected) => {
    const { job, worker } = await intoUpload([file('a.rfa'), file('b.pdf')]);
    fail(job, worker);
    await settle();
    expect(states(job)).toEqual(expected);
    expect(job.isCompleted()).toBe(true);
    expect(job.report()).toEqual({
      completed: [],
      failed: [
        { name: 'a.rfa', extension: 'rfa', message: GENERAL_ERROR },
        { name: 'b.pdf', extension: 'pdf', message: GENERAL_ERROR },
      ],
      skipped: [],
      cancelled: false,
    });
    expect(worker.terminated).toBe(true);
    expect(worker.listening()).toBe(0);
    expect(fileParsedListeners()).toBe(0);
    expect(jobRequests('DELETE')).toHaveLength(1);
    expect(jobRequests('PATCH')).toEqual([]);
  });

  it('a refused file entry ends the first stage: no worker, nothing indexed, the job deleted', async () => {
    fileEntryStatus = 500;
    await service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, true);
    await settle();
    const job = onlyJob();
    expect(states(job)).toEqual(['error', 'skipped', 'skipped']);
    expect(workers).toEqual([]);
    expect(far.host.callsOf('process_job')).toEqual([]);
    expect(jobRequests('DELETE')).toHaveLength(1);
    expect(job.report().failed.map((f) => f.message)).toEqual([GENERAL_ERROR]);
  });

  it('cancel during the upload terminates the worker, cancels the later stages, deletes the job', async () => {
    const { job, worker } = await intoUpload([file('a.rfa'), file('b.pdf')]);
    job.cancel();
    job.cancel(); // once is enough
    await settle();
    expect(states(job)).toEqual(['success', 'cancel', 'cancel']);
    expect(worker.terminated).toBe(true);
    worker.reply('completed', 2, 2); // too late: nobody listens
    await settle();
    expect(far.host.callsOf('process_job')).toEqual([]);
    expect(far.host.callsOf('cancel_process_job')).toEqual([]);
    expect(jobRequests('DELETE')).toHaveLength(1);
    expect(job.report()).toMatchObject({ cancelled: true, completed: [] });
    expect(job.report().failed).toHaveLength(2);
  });

  it('cancel during indexing tells the host and keeps what the host already put in the library', async () => {
    const job = await intoIndex([file('a.rfa'), file('b.rfa'), file('c.rfa')]);
    fileParsed(job, { file_id: 'id-a.rfa', category: 'Doors', current_count: 1, total_count: 3 });
    fileParsed(job, { file_id: 'id-b.rfa', success: false, error: 'Bad family', current_count: 2 });
    job.cancel();
    await settle();
    expect(far.host.callsOf('cancel_process_job').map((c) => c.args)).toEqual([
      { id: expect.stringMatching(/^[0-9a-f-]{36}$/), instanceId: 'rv1', jobId: job.id },
    ]);
    fileParsed(job, { file_id: 'id-c.rfa', completed: true, current_count: 3, total_count: 3 });
    await settle();
    expect(states(job)).toEqual(['success', 'success', 'cancel']);
    expect(job.report()).toEqual({
      completed: [expect.objectContaining({ name: 'a.rfa', category: 'Doors' })],
      failed: [
        { name: 'b.rfa', extension: 'rfa', message: 'Bad family' },
        { name: 'c.rfa', extension: 'rfa', message: GENERAL_ERROR },
      ],
      skipped: [],
      cancelled: true,
    });
    expect(jobRequests('PATCH')).toEqual([]);
    expect(fileParsedListeners()).toBe(0);
  });

  // However cancel, abort and the stages' ends interleave, the report keeps
  // the flag of whoever stopped the job, and a stopped job is never completed
  // on the service.
  it.each<[string, (job: UploadJob) => void, Partial<{ cancelled: boolean; error: string }>]>([
    [
      'the completing event, then cancel in the same turn',
      (job) => {
        fileParsed(job, { file_id: 'id-a.rfa', completed: true, current_count: 1, total_count: 1 });
        job.cancel();
      },
      { cancelled: true },
    ],
    [
      'abort, then the completing event',
      (job) => {
        job.abort(REVIT_DISCONNECTED);
        fileParsed(job, { file_id: 'id-a.rfa', completed: true, current_count: 1, total_count: 1 });
      },
      { cancelled: false, error: REVIT_DISCONNECTED },
    ],
    [
      'abort, then cancel',
      (job) => {
        job.abort(REVIT_DISCONNECTED);
        job.cancel();
      },
      { cancelled: false, error: REVIT_DISCONNECTED },
    ],
  ])('%s', async (_, act, flags) => {
    const job = await intoIndex([file('a.rfa')]);
    act(job);
    await settle();
    expect(job.isCompleted()).toBe(true);
    expect(job.report()).toMatchObject(flags);
    expect(jobRequests('DELETE')).toHaveLength(1);
    expect(jobRequests('PATCH')).toEqual([]);
  });

  it('cancel after the job completed changes nothing', async () => {
    const job = await intoIndex([file('a.rfa')]);
    fileParsed(job, { file_id: 'id-a.rfa', completed: true, current_count: 1, total_count: 1 });
    await settle();
    job.cancel();
    job.abort(REVIT_DISCONNECTED);
    await settle();
    expect(job.report()).toMatchObject({ cancelled: false, completed: [{ name: 'a.rfa' }] });
    expect(job.report().error).toBeUndefined();
    expect(jobRequests('DELETE')).toEqual([]);
  });

  it('a job with skipped files waits in the preview; cancel there completes and deletes it', async () => {
    const skipped = [{ name: 'a.zip', extension: 'zip', message: 'x' }];
    await service().upload('L1', { files: [file('a.rfa')], skipped });
    await settle();
    const job = onlyJob();
    expect(job.started()).toBe(false);
    expect(job.report().skipped).toEqual(skipped);
    expect(requests()).toContain(`POST /libraries/L1/jobs/${job.id}`);
    expect(registry().hasActiveJob('L1')).toBe(true);
    job.cancel();
    await settle();
    expect(job.isCompleted()).toBe(true);
    expect(job.report().cancelled).toBe(true);
    expect(registry().hasActiveJob('L1')).toBe(false);
    expect(jobRequests('DELETE')).toHaveLength(1);
    await job.start(); // a stopped job does not start
    await settle();
    expect(job.started()).toBe(false);
    expect(far.host.requests.filter((r) => r.url.includes('/files'))).toEqual([]);
  });

  it('Revit going away aborts the job with "Revit disconnected", in the preview and while it runs', async () => {
    await service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, false);
    await settle();
    const waiting = onlyJob();
    far.host.emit('revit-document-state', [dto('rv2')]);
    await settle();
    expect(waiting.isCompleted()).toBe(true);
    expect(waiting.report()).toMatchObject({ error: REVIT_DISCONNECTED, cancelled: false });
    expect(jobRequests('DELETE')).toHaveLength(1);
    registry().removeJob(waiting.id);

    far.host.emit('revit-document-state', [dto('rv2'), dto('rv1')]);
    TestBed.inject(RevitConnectionService).setCurrentRevitInstance('rv1');
    const { job, worker } = await intoUpload([file('b.rfa')]);
    far.host.emit('revit-document-state', [dto('rv1'), dto('rv3')]); // still there: goes on
    await settle();
    expect(job.isCompleted()).toBe(false);
    far.host.emit('revit-document-state', [dto('rv3')]);
    await settle();
    expect(worker.terminated).toBe(true);
    expect(states(job)).toEqual(['success', 'cancel', 'cancel']);
    expect(job.report()).toMatchObject({ error: REVIT_DISCONNECTED, cancelled: false });
    expect(job.report().failed.map((f) => f.name)).toEqual(['b.rfa']);
    expect(jobRequests('DELETE')).toHaveLength(2);
  });

  it('a second pick for a library while its job is being made is refused, never a second job', async () => {
    hold = (url) => url.pathname.includes('/jobs/');
    const first = service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, true);
    const second = service().uploadFiles('L1', { files: [file('b.rfa')], skipped: [] }, true);
    await second;
    expect(alerts()).toEqual(['library.upload.already_in_progress']);
    expect(registry().hasActiveJob('L1')).toBe(true);
    await settle();
    hold = () => false;
    far.pending[0].answer({ status: 204 });
    await first;
    await settle();
    await service().uploadFiles('L1', { files: [file('c.rfa')], skipped: [] }, true);
    expect(alerts()).toEqual([
      'library.upload.already_in_progress',
      'library.upload.already_in_progress',
    ]);
    expect(jobRequests('POST').filter((r) => !r.url.includes('/files'))).toHaveLength(1);
    expect(onlyJob().files.map((f) => f.name)).toEqual(['a.rfa']);
  });

  it.each<[string, () => void, string[]]>([
    ['no space left', () => (space = false), ['library.upload.insufficient-space']],
    [
      'no Revit connected',
      () => far.host.emit('revit-document-state', []),
      ['navbar.upload.no-revit'],
    ],
  ])('refused with %s: no job, the library free again', async (_, arrange, expected) => {
    arrange();
    await settle();
    await service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, true);
    expect(alerts()).toEqual(expected);
    expect(registry().getJobs()).toEqual([]);
    expect(jobRequests('POST')).toEqual([]);
    expect(registry().hasActiveJob('L1')).toBe(false);
  });

  it('a failed createJob leaves no job on the service, none registered, and stops watching Revit', async () => {
    hold = (url, req) => req.method === 'POST' && url.pathname.includes('/jobs/');
    const made = service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, true);
    await settle();
    far.pending[0].answer(json({ errors: [{ errorMessage: 'Job refused' }] }, 400));
    await made;
    await settle();
    expect(alerts()).toEqual(['Job refused']); // the delete that clears up says nothing
    expect(jobRequests('DELETE')).toHaveLength(1);
    expect(registry().getJobs()).toEqual([]);
    expect(registry().hasActiveJob('L1')).toBe(false);
    far.host.emit('revit-document-state', []);
    await settle();
    expect(jobRequests('DELETE')).toHaveLength(1);
  });

  it('Revit going away while the job is being made: deleted once it exists, shown with its reason', async () => {
    hold = (url, req) => req.method === 'POST' && url.pathname.includes('/jobs/');
    const made = service().uploadFiles('L1', { files: [file('a.rfa')], skipped: [] }, true);
    await settle();
    far.host.emit('revit-document-state', []);
    await settle();
    expect(jobRequests('DELETE')).toEqual([]); // nothing to delete yet
    far.pending[0].answer({ status: 204 });
    await made;
    await settle();
    expect(jobRequests('DELETE')).toHaveLength(1);
    const job = onlyJob();
    expect(job.isCompleted()).toBe(true);
    expect(job.started()).toBe(false);
    expect(job.report().error).toBe(REVIT_DISCONNECTED);
    expect(registry().hasActiveJob('L1')).toBe(false);
  });

  it('a collection of only skipped files makes no service job and is reported', async () => {
    const skipped = [
      { name: 'a.zip', extension: 'zip', message: 'm' },
      { name: 'README', message: 'm' },
      { name: 'b.ZIP', extension: 'zip', message: 'm' },
    ];
    await service().upload('L1', { files: [], skipped });
    await settle();
    const job = onlyJob();
    expect(job.started()).toBe(false);
    expect(jobRequests('POST')).toEqual([]);
    expect(sent).toEqual([
      expect.objectContaining({
        eventName: 'Library_Upload_AllFilesSkipped',
        library_id: 'L1',
        skipped_files_extensions: ['zip', ''],
      }),
    ]);
    job.cancel(); // closing it asks nothing of the service
    await settle();
    expect(jobRequests('DELETE')).toEqual([]);
  });

  it('a new upload replaces the finished job of the library', async () => {
    await service().upload('L1', { files: [], skipped: [{ name: 'a.zip', message: 'm' }] });
    await settle();
    const old = onlyJob();
    old.cancel();
    await service().upload('L1', { files: [file('a.rfa')], skipped: [] });
    await settle();
    expect(onlyJob()).not.toBe(old);
    expect(onlyJob().started()).toBe(true);
  });
});
