import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { ActivatedRouteSnapshot, Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { Observable, catchError, distinctUntilChanged, map, of, switchMap, tap } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';
import { SignalState } from '../../core/signal-state';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { UserService } from '../../core/user/user.service';
import { LibraryApiService, libraryUrl } from './library-api.service';
import { Library } from './library.models';

export type { Library, LibraryOwner } from './library.models';

/** The name of a member's first library. */
export function initialLibraryName(translate: TranslateService, firstName: string): string {
  return translate.instant('libraries.initial-library.name', { firstName }) as string;
}

/**
 * The member's libraries (loaded once the signed-in member is known and
 * whenever a page asks) and the marks of libraries holding files not looked at yet.
 */
@Injectable({ providedIn: 'root' })
export class LibrariesService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly users = inject(UserService);
  private readonly translate = inject(TranslateService);
  private readonly errorToast = inject(HttpErrorToastService);
  private readonly api = inject(LibraryApiService);
  private readonly store = inject(LocalStoreService);
  private readonly router = inject(Router);

  private readonly _libraries = new SignalState<readonly Library[]>([]);
  readonly libraries = this._libraries.value;
  readonly libraries$ = this._libraries.value$;

  private readonly _withNewFile = signal<readonly string[]>(this.store.getSpacesWithNewFiles());
  /** Ids of the libraries marked as having new files. */
  readonly librariesWithNewFile = this._withNewFile.asReadonly();

  /** Answers of list loads older than the latest are not published. */
  private listSeq = 0;

  constructor() {
    // Each signed-in member's own list: loaded once the profile is known,
    // emptied when the member changes.
    this.users.user$
      .pipe(
        map((user) => user?.userId ?? null),
        distinctUntilChanged(),
      )
      .subscribe((userId) => {
        this.listSeq++;
        this._libraries.set([]);
        if (userId !== null) this.getLibraries$().subscribe();
      });
  }

  private get baseUrl(): string {
    return libraryUrl(this.config, '/libraries');
  }

  /**
   * Loads the list and publishes it. A failure shows its toast, keeps the
   * list as it was and emits null.
   */
  getLibraries$(): Observable<Library[] | null> {
    const seq = ++this.listSeq;
    return this.http.get<Library[] | null>(this.baseUrl).pipe(
      this.errorToast.toast(),
      map((list) => (Array.isArray(list) ? list : [])),
      tap((list) => {
        if (seq === this.listSeq) this._libraries.set(list);
      }),
      catchError(() => of(null)),
    );
  }

  createLibrary(name: string, description?: string): Observable<Library> {
    const body = description === undefined ? { name } : { name, description };
    return this.http.post<Library>(this.baseUrl, body).pipe(this.errorToast.toast());
  }

  /** The `libraryId` parameter of the deepest active route, or null. */
  getCurrentLibraryId(): string | null {
    let route: ActivatedRouteSnapshot | null = this.router.routerState.snapshot.root;
    let found: string | null = null;
    while (route) {
      found = route.paramMap.get('libraryId') ?? found;
      route = route.firstChild;
    }
    return found;
  }

  getCurrentLibrary(): Library | null {
    const libraryId = this.getCurrentLibraryId();
    return this.libraries().find((l) => l.id === libraryId) ?? null;
  }

  /** The first library of the list the signed-in member owns. */
  getMyLibrary(): Library | null {
    const userId = this.users.user()?.userId;
    if (!userId) return null;
    return this.libraries().find((l) => l.owner?.id === userId) ?? null;
  }

  /** The member's own library as the service has it now; nothing when there is none. */
  getMyLibraryMetaInfo(): Observable<Library | null> {
    const own = this.getMyLibrary();
    return own ? this.api.getLibrary(own.id) : of(null);
  }

  /** Leaves a library and opens the list in place of its page. Errors reach the caller. */
  leaveLibrary(libraryId: string): Observable<void> {
    return this.api
      .leaveLibrary(libraryId)
      .pipe(tap(() => void this.router.navigate(['/libraries'], { replaceUrl: true })));
  }

  addNewFileIndicator(libraryId: string): void {
    if (this._withNewFile().includes(libraryId)) return;
    this.saveMarks([...this._withNewFile(), libraryId]);
  }

  removeNewFileIndicator(libraryId: string): void {
    if (!this._withNewFile().includes(libraryId)) return;
    this.saveMarks(this._withNewFile().filter((id) => id !== libraryId));
  }

  private saveMarks(ids: string[]): void {
    this._withNewFile.set(ids);
    this.store.setSpacesWithNewFiles(ids);
  }

  /**
   * The id of the user's own library, created when there is none yet. Any
   * failure, a missing profile included, gives "" so the area still opens.
   */
  ensureInitialLibrary$(): Observable<string> {
    return this.users.settledProfile$().pipe(
      switchMap((user) => {
        if (user === null) {
          return of('');
        }
        return this.http.get<Library[]>(this.baseUrl).pipe(
          switchMap((libraries) => {
            const own = (libraries ?? []).find((library) => library.owner?.id === user.userId);
            if (own) {
              return of(own.id);
            }
            const name = initialLibraryName(this.translate, user.firstName ?? '');
            // An answer without an id counts as a failure: "" lets the area open.
            return this.http
              .post<Library | null>(this.baseUrl, { name })
              .pipe(map((created) => (typeof created?.id === 'string' ? created.id : '')));
          }),
        );
      }),
      catchError(() => of('')),
    );
  }
}
