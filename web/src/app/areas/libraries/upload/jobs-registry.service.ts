import { Injectable } from '@angular/core';
import {
  Observable,
  Subject,
  combineLatest,
  distinctUntilChanged,
  filter,
  map,
  of,
  switchMap,
  take,
} from 'rxjs';
import { SignalState } from '../../../core/signal-state';
import { UploadJob } from './upload-job';

/**
 * The upload jobs of this session, in the order they were added. A library
 * has at most one: `reserve` claims a library synchronously while its job is
 * being made, so a second pick or drop arriving in between is refused rather
 * than making a second job. A reserved library counts as busy.
 */
@Injectable({ providedIn: 'root' })
export class JobsRegistry {
  private readonly map = new Map<string, UploadJob>();
  private readonly _jobs = new SignalState<readonly UploadJob[]>([]);
  private readonly _reserved = new SignalState<ReadonlySet<string>>(new Set());
  private readonly completions = new Subject<UploadJob>();

  /** The jobs for views. */
  readonly jobs = this._jobs.value;
  /** The jobs, the current list first. */
  readonly jobs$ = this._jobs.value$;

  addJob(job: UploadJob): void {
    this.map.set(job.id, job);
    this.publish();
    // A job added already completed changed nothing on the service that a page would reload.
    if (!job.isCompleted()) {
      job.completed$.pipe(filter(Boolean), take(1)).subscribe(() => this.completions.next(job));
    }
  }

  /** Forgets the job; one still running goes on (its completion is still broadcast). */
  removeJob(jobId: string): void {
    if (this.map.delete(jobId)) this.publish();
  }

  getJobs(): UploadJob[] {
    return [...this.map.values()];
  }

  getJob(jobId: string): UploadJob | null {
    return this.map.get(jobId) ?? null;
  }

  /** The first job of the library, finished or not. */
  getForLibrary(libraryId: string): UploadJob | null {
    return this.getJobs().find((j) => j.libraryId === libraryId) ?? null;
  }

  /**
   * Claims the library for a job about to be made. False (and nothing
   * claimed) when it has a registered job or is claimed already.
   */
  reserve(libraryId: string): boolean {
    if (this._reserved.value().has(libraryId) || this.getForLibrary(libraryId)) return false;
    this._reserved.set(new Set([...this._reserved.value(), libraryId]));
    return true;
  }

  release(libraryId: string): void {
    const reserved = this._reserved.value();
    if (!reserved.has(libraryId)) return;
    this._reserved.set(new Set([...reserved].filter((id) => id !== libraryId)));
  }

  /** For views and computed signals: a job of the library is being made, or registered and not completed. */
  hasActiveJob(libraryId: string): boolean {
    return (
      this._reserved.value().has(libraryId) ||
      this.jobs().some((j) => j.libraryId === libraryId && !j.completed())
    );
  }

  /** `hasActiveJob` as a stream, the current value first. */
  hasActiveJobs$(libraryId: string): Observable<boolean> {
    return combineLatest([this._reserved.value$, this.jobs$]).pipe(
      switchMap(([reserved, jobs]) => {
        if (reserved.has(libraryId)) return of(true);
        const own = jobs.filter((j) => j.libraryId === libraryId);
        if (own.length === 0) return of(false);
        return combineLatest(own.map((j) => j.completed$)).pipe(
          map((done) => done.some((d) => !d)),
        );
      }),
      distinctUntilChanged(),
    );
  }

  /** The jobs that complete from now on: of that library, or of all. */
  jobCompleted$(libraryId?: string): Observable<UploadJob> {
    return this.completions.pipe(
      filter((job) => libraryId === undefined || job.libraryId === libraryId),
    );
  }

  private publish(): void {
    this._jobs.set([...this.map.values()]);
  }
}
