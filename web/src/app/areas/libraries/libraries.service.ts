import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { TranslateService } from '@ngx-translate/core';
import { Observable, catchError, map, of, switchMap } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { UserService } from '../../core/user/user.service';

export interface LibraryOwner {
  id: string;
  firstName?: string;
  lastName?: string;
}

export interface Library {
  id: string;
  name: string;
  owner: LibraryOwner;
}

/** The user's libraries; for now only what the signed-in area needs on entry. */
@Injectable({ providedIn: 'root' })
export class LibrariesService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly users = inject(UserService);
  private readonly translate = inject(TranslateService);

  private get baseUrl(): string {
    return `${this.config.appConfig?.api.library}/libraries`;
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
            const own = libraries.find((library) => library.owner?.id === user.userId);
            if (own) {
              return of(own.id);
            }
            const name = this.translate.instant('libraries.initial-library.name', {
              firstName: user.firstName,
            }) as string;
            return this.http
              .post<Library>(this.baseUrl, { name })
              .pipe(map((created) => created.id));
          }),
        );
      }),
      catchError(() => of('')),
    );
  }
}
