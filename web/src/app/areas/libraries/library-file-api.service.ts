import { HttpClient, HttpContext, HttpParams } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';
import { SkipAuthentication } from '../../core/http/skip-authentication';
import { libraryUrl } from './library-api.service';
import {
  DownloadAnswer,
  LibraryFile,
  LibraryFileDetails,
  LibraryFilePage,
  LibrarySort,
  ParameterGroup,
} from './library.models';
import {
  toDownloadAnswer,
  toFileDetails,
  toFilePage,
  toLibraryFile,
  toParameterGroups,
} from './library-records';

/** Files per page of a category or a search. */
export const FILES_PAGE_SIZE = 50;
/** Suggestions shown under the search field. */
export const SUGGESTIONS_PAGE_SIZE = 8;

const id = encodeURIComponent;

/** Only the parameters that are set, in this order. */
function params(entries: [string, string | number | null | undefined][]): HttpParams {
  let p = new HttpParams();
  for (const [key, value] of entries) {
    if (value !== null && value !== undefined && value !== '') p = p.set(key, String(value));
  }
  return p;
}

/**
 * The files of a library. Calls are cold streams: unsubscribing cancels the
 * request in flight, which is how the pages let the newest question win.
 * Failures show the channel's error toast (suggestions excepted) and reach
 * the caller.
 */
@Injectable({ providedIn: 'root' })
export class LibraryFileApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);

  private url(libraryId: string, rest = ''): string {
    return libraryUrl(this.config, `/libraries/${id(libraryId)}/files${rest}`);
  }

  /** A page of a category (null: "All") in a sort; `cursor` null asks for the first page. */
  getFilesPaginated(
    libraryId: string,
    category: string | null,
    cursor: string | null,
    sort: LibrarySort | null,
  ): Observable<LibraryFilePage> {
    return this.http
      .get<unknown>(this.url(libraryId, '/paginated'), {
        params: params([
          ['pageSize', FILES_PAGE_SIZE],
          ['category', category],
          ['cursor', cursor],
          ['sortOrder', sort?.order],
          ['sortField', sort?.field],
        ]),
      })
      .pipe(this.errorToast.toast(), map(toFilePage));
  }

  getSearchResultPaginated(
    libraryId: string,
    query: string,
    category: string | null,
    cursor: string | null,
  ): Observable<LibraryFilePage> {
    return this.http
      .get<unknown>(this.url(libraryId, '/search'), {
        params: params([
          ['pageSize', FILES_PAGE_SIZE],
          ['query', query],
          ['category', category],
          ['cursor', cursor],
        ]),
      })
      .pipe(this.errorToast.toast(), map(toFilePage));
  }

  /** No error toast: a failed suggestion only shows none. */
  getFilesSuggestions(
    libraryId: string,
    query: string,
    category: string | null,
  ): Observable<LibraryFile[]> {
    return this.http
      .get<unknown[] | null>(this.url(libraryId, '/suggestions'), {
        params: params([
          ['pageSize', SUGGESTIONS_PAGE_SIZE],
          ['query', query],
          ['category', category],
        ]),
      })
      .pipe(map((list) => (Array.isArray(list) ? list.map(toLibraryFile) : [])));
  }

  getRecentUploads(libraryId: string): Observable<LibraryFile[]> {
    return this.http.get<unknown[] | null>(this.url(libraryId, '/recentuploads')).pipe(
      this.errorToast.toast(),
      map((list) => (Array.isArray(list) ? list.map(toLibraryFile) : [])),
    );
  }

  getFile(libraryId: string, fileId: string): Observable<LibraryFileDetails> {
    return this.http
      .get<unknown>(this.url(libraryId, `/${id(fileId)}`))
      .pipe(this.errorToast.toast(), map(toFileDetails));
  }

  /** Fails with `MissingDownloadError` (no toast) when the answer names no file to fetch. */
  downloadFile(libraryId: string, fileId: string): Observable<DownloadAnswer> {
    return this.http
      .get<unknown>(this.url(libraryId, `/${id(fileId)}/download`))
      .pipe(this.errorToast.toast(), map(toDownloadAnswer));
  }

  deleteFile(libraryId: string, fileId: string): Observable<void> {
    return this.http.delete<unknown>(this.url(libraryId, `/${id(fileId)}`)).pipe(
      this.errorToast.toast(),
      map(() => undefined),
    );
  }

  /** A type's parameters from its own address, which carries its own authorisation. */
  getRfaParameterGroups(parameterUrl: string): Observable<ParameterGroup[]> {
    return this.http
      .get<unknown>(parameterUrl, { context: new HttpContext().set(SkipAuthentication, true) })
      .pipe(this.errorToast.toast(), map(toParameterGroups));
  }
}
