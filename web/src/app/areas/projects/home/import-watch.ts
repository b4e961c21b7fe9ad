import { InjectionToken } from '@angular/core';
import {
  Observable,
  catchError,
  defer,
  exhaustMap,
  map,
  of,
  retry,
  takeWhile,
  timeout,
  timer,
} from 'rxjs';
import { isActiveImportStatus } from '../project.models';

/** How a card follows a running import. */
export interface ImportWatchTiming {
  /** Wait before the first status request, and between requests. */
  everyMs: number;
  /** Requests per poll before the status counts as unreadable. */
  tries: number;
  /** Wait before the first retry; it doubles with every further one. */
  backoffMs: number;
  /** A request that has not answered by then counts as failed. */
  requestLimitMs: number;
}

export const IMPORT_WATCH_TIMING = new InjectionToken<ImportWatchTiming>('IMPORT_WATCH_TIMING', {
  factory: () => ({ everyMs: 15_000, tries: 3, backoffMs: 2_000, requestLimitMs: 20_000 }),
});

/** A status the service answered, or the end of a watch that could not read one. */
export type WatchEvent = { kind: 'status'; status: string } | { kind: 'unreadable' };

const KNOWN = new Set(['CLIENT_UPLOAD', 'QUEUED', 'PROJECT_IMPORT', 'DONE', 'ERROR']);

/** Whether the service's status is one this program knows. */
export function isKnownImportStatus(status: string): boolean {
  return KNOWN.has(status);
}

/**
 * Asks for an import's status every `everyMs`, the first time `everyMs`
 * after subscribing, and ends after the first status that is not a running
 * one. A failed or stalled request is retried with a growing pause; when
 * every try failed the stream ends with `unreadable`. One request at a time.
 */
export function watchImport(
  read: () => Observable<{ status: string }>,
  timing: ImportWatchTiming,
): Observable<WatchEvent> {
  return timer(timing.everyMs, timing.everyMs).pipe(
    exhaustMap(() =>
      defer(read).pipe(
        timeout(timing.requestLimitMs),
        retry({
          count: timing.tries - 1,
          delay: (_, attempt) => timer(timing.backoffMs * 2 ** (attempt - 1)),
        }),
        map((a): WatchEvent => ({ kind: 'status', status: a.status })),
        catchError(() => of<WatchEvent>({ kind: 'unreadable' })),
      ),
    ),
    takeWhile((e) => e.kind === 'status' && isActiveImportStatus(e.status), true),
  );
}
