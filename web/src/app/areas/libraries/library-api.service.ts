import { HttpClient, HttpParams } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';
import { Library, LibraryCategory, LibraryInvitations, LibraryUser } from './library.models';
import {
  UnexpectedAnswerError,
  toLibraryInvitations,
  toLibraryUser,
  toSingleLibrary,
} from './library-records';

/** The library service's address for a path ("/libraries/..."); ids are encoded by the callers. */
export function libraryUrl(config: AppConfigService, path: string): string {
  return `${(config.appConfig?.api.library ?? '').replace(/\/+$/, '')}${path}`;
}

const id = encodeURIComponent;

/**
 * Base of the area's library clients. Every call is a cold stream (nothing
 * is sent before subscribing, unsubscribing cancels it) whose failure shows
 * the channel's error toast and then reaches the caller.
 */
abstract class LibraryClient {
  protected readonly http = inject(HttpClient);
  protected readonly config = inject(AppConfigService);
  protected readonly errorToast = inject(HttpErrorToastService);

  protected url(path: string): string {
    return libraryUrl(this.config, path);
  }
}

/** One library: its record, categories, name and description, leaving it. */
@Injectable({ providedIn: 'root' })
export class LibraryApiService extends LibraryClient {
  getLibrary(libraryId: string): Observable<Library> {
    return this.http
      .get<Library | null>(this.url(`/libraries/${id(libraryId)}`))
      .pipe(this.errorToast.toast(), map(toSingleLibrary));
  }

  getCategories(libraryId: string): Observable<LibraryCategory[]> {
    return this.http
      .get<LibraryCategory[] | null>(this.url(`/libraries/${id(libraryId)}/categories`))
      .pipe(
        this.errorToast.toast(),
        map((list) =>
          (Array.isArray(list) ? list : []).map((c) => ({
            name: typeof c?.name === 'string' ? c.name : '',
            numberOfFiles: typeof c?.numberOfFiles === 'number' ? c.numberOfFiles : 0,
          })),
        ),
      );
  }

  updateLibrary(libraryId: string, name: string, description: string): Observable<void> {
    return this.http
      .put<unknown>(this.url(`/libraries/${id(libraryId)}`), { name, description })
      .pipe(
        this.errorToast.toast(),
        map(() => undefined),
      );
  }

  leaveLibrary(libraryId: string): Observable<void> {
    return this.http.post<unknown>(this.url(`/libraries/${id(libraryId)}/leave`), {}).pipe(
      this.errorToast.toast(),
      map(() => undefined),
    );
  }

  // ---- Upload jobs: one job per upload, named by the page's own id ----

  /** Opens an upload job of `totalSize` bytes (the sum of its files' sizes). */
  createJob(libraryId: string, jobId: string, totalSize: number): Observable<void> {
    return this.http
      .post<unknown>(this.jobUrl(libraryId, jobId), null, {
        params: new HttpParams().set('totalSize', String(totalSize)),
      })
      .pipe(
        this.errorToast.toast(),
        map(() => undefined),
      );
  }

  /** A file of the job: the service answers the file's id and the address to write its bytes to. */
  createDbFileEntry(
    libraryId: string,
    jobId: string,
    fileName: string,
    fileSize: number,
  ): Observable<UploadFileEntry> {
    return this.http
      .post<unknown>(`${this.jobUrl(libraryId, jobId)}/files`, null, {
        params: new HttpParams()
          .set('fileName', fileName)
          .set('fileSize', String(fileSize))
          .set('jobId', jobId),
      })
      .pipe(this.errorToast.toast(), map(toUploadFileEntry));
  }

  /** Every file of the job is written and indexed. */
  completeJob(libraryId: string, jobId: string): Observable<void> {
    return this.http.patch<unknown>(`${this.jobUrl(libraryId, jobId)}/complete`, null).pipe(
      this.errorToast.toast(),
      map(() => undefined),
    );
  }

  /**
   * Drops the job and what was written for it. `quiet` leaves out the error
   * toast, for clearing up after a failure the user has already been shown.
   */
  deleteJob(libraryId: string, jobId: string, quiet = false): Observable<void> {
    const request = this.http.delete<unknown>(this.jobUrl(libraryId, jobId));
    return (quiet ? request : request.pipe(this.errorToast.toast())).pipe(map(() => undefined));
  }

  private jobUrl(libraryId: string, jobId: string): string {
    return this.url(`/libraries/${id(libraryId)}/jobs/${id(jobId)}`);
  }
}

/** A file entry of an upload job. */
export interface UploadFileEntry {
  fileId: string;
  /** Where the file's bytes go; grants writing, so it is never logged or shown. */
  blobSasUri: string;
}

/** Without both an id and a write address the file could not be uploaded: an error, not an entry. */
function toUploadFileEntry(answer: unknown): UploadFileEntry {
  const r = (answer ?? {}) as Record<string, unknown>;
  const fileId = typeof r['fileId'] === 'number' ? String(r['fileId']) : r['fileId'];
  const blobSasUri = r['blobSasUri'];
  if (
    typeof fileId !== 'string' ||
    fileId === '' ||
    typeof blobSasUri !== 'string' ||
    !/^https?:\/\//i.test(blobSasUri)
  )
    throw new UnexpectedAnswerError('file entry');
  return { fileId, blobSasUri };
}

/** The members of a library. */
@Injectable({ providedIn: 'root' })
export class LibraryUserApiService extends LibraryClient {
  getUsers(libraryId: string): Observable<LibraryUser[]> {
    return this.http.get<unknown[] | null>(this.url(`/libraries/${id(libraryId)}/users`)).pipe(
      this.errorToast.toast(),
      map((list) => (Array.isArray(list) ? list : []).map(toLibraryUser)),
    );
  }

  deleteUser(libraryId: string, userId: string): Observable<void> {
    return this.http
      .delete<unknown>(this.url(`/libraries/${id(libraryId)}/users/${id(userId)}`))
      .pipe(
        this.errorToast.toast(),
        map(() => undefined),
      );
  }
}

/** The invitations a library has sent, and its free seats. */
@Injectable({ providedIn: 'root' })
export class LibraryInvitationApiService extends LibraryClient {
  getInvitations(libraryId: string): Observable<LibraryInvitations> {
    return this.http
      .get<unknown>(this.url(`/libraries/${id(libraryId)}/invitations`))
      .pipe(this.errorToast.toast(), map(toLibraryInvitations));
  }

  /**
   * Emits the new invitation's id. A refusal ("already invited", "no seats
   * left", ...) arrives as a bad request whose message the error toast shows.
   */
  sendInvitation(libraryId: string, email: string): Observable<string> {
    return this.http
      .post<unknown>(this.url(`/libraries/${id(libraryId)}/invitations`), { email })
      .pipe(this.errorToast.toast(), map(invitationIdOf));
  }

  deleteInvitation(libraryId: string, invitationId: string): Observable<void> {
    return this.http
      .delete<unknown>(this.url(`/libraries/${id(libraryId)}/invitations/${id(invitationId)}`))
      .pipe(
        this.errorToast.toast(),
        map(() => undefined),
      );
  }
}

/** The service answers the id itself, or (some versions) a record holding it; anything else is no invitation. */
function invitationIdOf(answer: unknown): string {
  const inner = typeof answer === 'string' ? answer : (answer as { id?: unknown } | null)?.id;
  if ((typeof inner === 'string' && inner !== '') || typeof inner === 'number')
    return String(inner);
  throw new UnexpectedAnswerError('invitation id');
}
