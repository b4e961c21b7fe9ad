import { WritableSignal, signal } from '@angular/core';
import { BehaviorSubject, Observable, filter, from, map, mergeMap, tap, toArray } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { SignalState } from '../../../core/signal-state';
import { uuidV4 } from '../../../core/uuid';
import { LibraryApiService } from '../library-api.service';
import {
  FileParsedEvent,
  StageResult,
  UPLOAD_PROGRESS_RESPONSE,
  UPLOAD_STAGE_NAMES,
  UploadReport,
  UploadWorkerPort,
  UploadedFileEntry,
  extensionOf,
} from './upload-job.models';
import { UploadWorkerReply } from './upload-worker.protocol';
import { UploadFileIssue, UploadItem } from './upload.models';
import { UploadStage } from './upload-stage';
import { relativePathOf, repeatedNames } from './upload-collector';

/** File entries asked of the library service at a time. */
export const FILE_ENTRY_REQUESTS_IN_FLIGHT = 4;

export const GENERAL_ERROR = 'library.upload-report.general-error';
export const PARSING_FAILED = 'upload.report.failed.parsing-rfa';

/** What a job needs from the rest of the app. */
export interface UploadJobDeps {
  api: Pick<LibraryApiService, 'createDbFileEntry' | 'completeJob' | 'deleteJob'>;
  bridge: Pick<NativeBridgeService, 'processJob' | 'cancelProcessJob' | 'listen'>;
  /** A fresh worker for the upload stage. */
  createWorker: () => UploadWorkerPort;
}

export interface UploadJobInit {
  /** Names the job on the library service, in the native commands and in their events. */
  id: string;
  libraryId: string;
  /** The Revit instance that indexes the families. */
  instanceId: string;
  files: File[];
  skipped: UploadFileIssue[];
}

/** What the index stage learnt of each file, kept apart so a failed job still reports it. */
type Indexed =
  { kind: 'completed'; entry: UploadedFileEntry } | { kind: 'failed'; issue: UploadFileIssue };

/**
 * One upload to one library, in three stages: file entries on the library
 * service, bytes to blob storage from a worker, indexing by the native host.
 * Cancel and abort end whatever runs and delete the job on the service; the
 * job then completes with a report in which every file it cannot vouch for
 * failed. A job that ends in any way releases its worker and its listener.
 */
export class UploadJob {
  readonly id: string;
  readonly libraryId: string;
  readonly instanceId: string;
  readonly files: readonly File[];
  readonly skipped: readonly UploadFileIssue[];
  readonly stages = UPLOAD_STAGE_NAMES.map((name) => new UploadStage(name));

  private readonly _started = signal(false);
  private readonly _completed = new SignalState(false);
  private readonly _stageIndex = new SignalState<0 | 1 | 2>(0);
  private readonly _report: WritableSignal<UploadReport>;

  readonly started = this._started.asReadonly();
  readonly completed = this._completed.value;
  readonly completed$ = this._completed.value$;
  readonly currentStageIndex = this._stageIndex.value;
  readonly currentStageIndex$ = this._stageIndex.value$;
  readonly report: () => UploadReport;

  private readonly cancelSignal = new BehaviorSubject(false);
  private readonly cancel$ = this.cancelSignal.pipe(filter(Boolean));
  private readonly indexed = new Map<File, Indexed>();
  /** Names more than one file of the job has: their entries carry the files' paths. */
  private readonly repeated: ReadonlySet<string>;
  /** Set by cancel or abort; they hold whatever report the job ends up with. */
  private cancelledFlag = false;
  private errorKey: string | undefined;
  /** Whether the library service has the job (so there is something to delete or complete). */
  private onService = false;
  private closedOnService = false;

  constructor(
    init: UploadJobInit,
    private readonly deps: UploadJobDeps,
  ) {
    this.id = init.id;
    this.libraryId = init.libraryId;
    this.instanceId = init.instanceId;
    this.files = [...init.files];
    this.skipped = [...init.skipped];
    this.repeated = repeatedNames(this.files);
    this._report = signal<UploadReport>({
      completed: [],
      failed: [],
      skipped: [...init.skipped],
      cancelled: false,
    });
    this.report = this._report.asReadonly();
  }

  isCompleted(): boolean {
    return this._completed.value();
  }

  /**
   * The job exists on the library service now. A job stopped while it was
   * being made is deleted there at once, since the earlier delete could have
   * gone out before it existed.
   */
  createdOnService(): void {
    this.onService = true;
    if (this.cancelSignal.value) this.deleteOnService();
  }

  /** Runs the three stages; resolves when the job has completed. Does nothing once started or stopped. */
  async start(): Promise<void> {
    if (this._started() || this.isCompleted() || this.cancelSignal.value) return;
    if (this.files.length === 0) return; // nothing was made on the service to run
    this._started.set(true);
    let last: StageResult<unknown> = { result: 'error' };
    try {
      const [read, upload, index] = this.stages;
      const items = await read.run(null, this.cancel$, () => this.readFiles$(read));
      this._stageIndex.set(1);
      const uploaded = await upload.run(items, this.cancel$, () =>
        this.upload$(upload, items.result === 'success' ? items.output : []),
      );
      this._stageIndex.set(2);
      last = await index.run(
        uploaded,
        this.cancel$,
        () => this.index$(index, uploaded.result === 'success' ? uploaded.output : []),
        () => this.cancelIndexing(),
      );
    } catch (err) {
      console.error('Upload job failed:', err);
    } finally {
      this.finish(last.result === 'success');
    }
  }

  /** Stops the job by the member's wish; its report says it was cancelled. */
  cancel(): void {
    this.stop(() => (this.cancelledFlag = true));
  }

  /** Stops the job for a reason the report shows (a translation key). */
  abort(errorKey: string): void {
    this.stop(() => (this.errorKey = errorKey));
  }

  /** Only the first stop of a running job counts; `mark` notes why before anyone can see the end. */
  private stop(mark: () => void): void {
    if (this.isCompleted() || this.cancelSignal.value) return;
    mark();
    this.cancelSignal.next(true);
    this.deleteOnService();
    // Nothing runs that would complete a job not started: it completes here,
    // so the library is free for the next upload.
    if (!this._started()) this.finish(false);
    else this.applyFlags();
  }

  private finish(success: boolean): void {
    if (this.isCompleted()) return;
    if (success) {
      const report = this._report();
      this._report.set({
        completed: [...report.completed, ...this.indexedCompleted()],
        failed: [...report.failed, ...this.indexedFailed()],
        skipped: report.skipped,
        cancelled: report.cancelled,
      });
      this.closeOnService('complete');
    } else {
      this._report.set(this.allFailedReport());
      this.deleteOnService();
    }
    this.applyFlags();
    this._completed.set(true);
  }

  /**
   * Every file failed, except those the index stage already put in the
   * library (which are there whatever happens to the job) and those it
   * reported failing for a reason of their own.
   */
  private allFailedReport(): UploadReport {
    const completed: UploadedFileEntry[] = [];
    const failed: UploadFileIssue[] = [];
    for (const file of this.files) {
      const known = this.indexed.get(file);
      if (known?.kind === 'completed') completed.push(known.entry);
      else if (known?.kind === 'failed') failed.push(known.issue);
      else failed.push(issueOf(file, GENERAL_ERROR, this.pathOf(file)));
    }
    return { completed, failed, skipped: [], cancelled: false };
  }

  private applyFlags(): void {
    const report = this._report();
    const cancelled = report.cancelled || this.cancelledFlag;
    const error = this.errorKey ?? report.error;
    if (cancelled === report.cancelled && error === report.error) return;
    this._report.set(
      error === undefined ? { ...report, cancelled } : { ...report, cancelled, error },
    );
  }

  private indexedCompleted(): UploadedFileEntry[] {
    return this.files.flatMap((f) => {
      const known = this.indexed.get(f);
      return known?.kind === 'completed' ? [known.entry] : [];
    });
  }

  private indexedFailed(): UploadFileIssue[] {
    return this.files.flatMap((f) => {
      const known = this.indexed.get(f);
      return known?.kind === 'failed' ? [known.issue] : [];
    });
  }

  private deleteOnService(): void {
    this.closeOnService('delete');
  }

  /** The job is completed or deleted on the service once; failures show their toast only. */
  private closeOnService(how: 'complete' | 'delete'): void {
    if (!this.onService || this.closedOnService) return;
    this.closedOnService = true;
    const call =
      how === 'complete'
        ? this.deps.api.completeJob(this.libraryId, this.id)
        : this.deps.api.deleteJob(this.libraryId, this.id);
    call.subscribe({ error: () => undefined });
  }

  // ---- The stages' work ----

  private readFiles$(stage: UploadStage): Observable<UploadItem[]> {
    let done = 0;
    stage.setProgress({ current: 0, total: this.files.length });
    return from(this.files).pipe(
      mergeMap(
        (file) =>
          this.deps.api.createDbFileEntry(this.libraryId, this.id, file.name, file.size).pipe(
            map((entry): UploadItem => ({
              libraryId: this.libraryId,
              file,
              fileId: entry.fileId,
              blobSasUri: entry.blobSasUri,
            })),
            tap(() => stage.setProgress({ current: ++done, total: this.files.length })),
          ),
        FILE_ENTRY_REQUESTS_IN_FLIGHT,
      ),
      toArray(),
    );
  }

  /** The worker lives as long as this stream: it is made on subscription and terminated on teardown. */
  private upload$(stage: UploadStage, items: UploadItem[]): Observable<UploadItem[]> {
    return new Observable<UploadItem[]>((subscriber) => {
      const worker = this.deps.createWorker();
      const onMessage = (event: Event) => {
        const reply = (event as MessageEvent<UploadWorkerReply>).data;
        if (reply?.messageType !== UPLOAD_PROGRESS_RESPONSE || reply.payload?.uuid !== this.id)
          return;
        const { status, currentCount, totalCount } = reply.payload;
        if (status === 'in-progress')
          stage.setProgress({ current: currentCount, total: totalCount });
        else if (status === 'error')
          subscriber.error(new Error('A file could not be written to storage'));
        else if (status === 'completed') {
          subscriber.next(items);
          subscriber.complete();
        }
      };
      const onFailure = (event: Event) =>
        subscriber.error(new Error(`The upload worker failed (${event.type})`));
      worker.addEventListener('message', onMessage);
      worker.addEventListener('error', onFailure);
      worker.addEventListener('messageerror', onFailure);
      stage.setProgress({ current: 0, total: items.length });
      worker.postMessage({ items, uuid: this.id });
      return () => {
        worker.removeEventListener('message', onMessage);
        worker.removeEventListener('error', onFailure);
        worker.removeEventListener('messageerror', onFailure);
        worker.terminate();
      };
    });
  }

  /**
   * Listens before asking, so no event of the job is missed; ends with the
   * event that completes the job, even one that comes before `process_job`
   * has answered. Files the host never reported are failed at the end.
   */
  private index$(stage: UploadStage, items: UploadItem[]): Observable<true> {
    return new Observable<true>((subscriber) => {
      const byId = new Map(items.map((item) => [item.fileId, item]));
      const reported = new Set<string>();
      let unlisten: (() => void) | null = null;
      let ended = false;

      const onEvent = (event: FileParsedEvent) => {
        if (ended || event?.job_id !== this.id) return;
        const { current_count: current, total_count: total } = event;
        if (Number.isFinite(current) && Number.isFinite(total))
          stage.setProgress({ current, total });
        const item = byId.get(event.file_id);
        // An event that names none of the job's files (the host's "nothing to
        // count" end, say) only moves the count.
        if (item && !reported.has(item.fileId)) {
          reported.add(item.fileId);
          this.indexed.set(item.file, indexedOf(item, event, this.pathOf(item.file)));
        }
        if (event.completed) {
          const catalogs = pairedCatalogs(items);
          for (const left of items) {
            // A type catalog the host read with its family has no report of its own.
            if (!reported.has(left.fileId) && !catalogs.has(left.fileId)) {
              this.indexed.set(left.file, {
                kind: 'failed',
                issue: issueOf(left.file, GENERAL_ERROR, this.pathOf(left.file)),
              });
            }
          }
          subscriber.next(true);
          subscriber.complete();
        }
      };

      this.deps.bridge
        .listen<FileParsedEvent>('file-parsed', (e) => onEvent(e.payload))
        .then((stop) => {
          if (ended) stop();
          else unlisten = stop;
          if (ended) return;
          return this.deps.bridge
            .processJob(uuidV4(), this.instanceId, this.libraryId, this.id)
            .then(() => undefined);
        })
        .catch((err: unknown) => subscriber.error(err));

      return () => {
        ended = true;
        unlisten?.();
      };
    });
  }

  /** The file's path where its name does not tell it from another file of the job. */
  private pathOf(file: File): string | undefined {
    return this.repeated.has(file.name) ? relativePathOf(file) : undefined;
  }

  private cancelIndexing(): void {
    // The answer is not waited for: the job ends now whatever the host says.
    this.deps.bridge.cancelProcessJob(uuidV4(), this.instanceId, this.id).catch(() => undefined);
  }
}

/**
 * The type catalogs the host pairs with a family of the job (the family's
 * name with ".txt" for its ".rfa") and so indexes with it, never on their own.
 */
function pairedCatalogs(items: readonly UploadItem[]): Set<string> {
  const catalogNames = new Set(
    items
      .map((item) => item.file.name)
      .filter((name) => /\.rfa$/i.test(name))
      .map((name) => name.replace(/\.rfa$/i, '.txt')),
  );
  return new Set(
    items.filter((item) => catalogNames.has(item.file.name)).map((item) => item.fileId),
  );
}

function issueOf(file: File, message: string, path: string | undefined): UploadFileIssue {
  const issue: UploadFileIssue = { name: file.name, extension: extensionOf(file.name), message };
  if (path !== undefined) issue.path = path;
  return issue;
}

function indexedOf(item: UploadItem, event: FileParsedEvent, path: string | undefined): Indexed {
  const { name, size } = item.file;
  if (event.success) {
    return {
      kind: 'completed',
      entry: {
        name,
        extension: extensionOf(name),
        category: event.category ?? null,
        revitVersion: event.revit_version ?? null,
        fileId: item.fileId,
        fileSize: size,
        ...(path === undefined ? {} : { path }),
      },
    };
  }
  return { kind: 'failed', issue: issueOf(item.file, event.error || PARSING_FAILED, path) };
}
