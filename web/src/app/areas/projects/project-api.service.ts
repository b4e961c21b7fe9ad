import { HttpClient, HttpParams } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';
import { ImportsPage, Project, ProjectUpdate } from './project.models';

/** The project service's address for a path ("/project/..."); ids are encoded by the callers. */
export function quevantUrl(config: AppConfigService, path: string): string {
  return `${(config.appConfig?.api.quevant ?? '').replace(/\/+$/, '')}${path}`;
}

const id = encodeURIComponent;

/** A project record with its `edited` text turned into a date (none when unreadable). */
export function toProject(record: unknown): Project {
  const r = (record ?? {}) as Record<string, unknown>;
  const edited = typeof r['edited'] === 'string' ? new Date(r['edited']) : null;
  return {
    ...(r as unknown as Project),
    edited: edited && !Number.isNaN(edited.getTime()) ? edited : null,
  };
}

/**
 * The second product's project endpoints. Every call is a cold stream;
 * reading calls show the channel's error toast and rethrow, writing calls
 * leave the report to their caller.
 */
@Injectable({ providedIn: 'root' })
export class ProjectApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);

  private url(path: string): string {
    return quevantUrl(this.config, path);
  }

  getProjects(): Observable<Project[]> {
    return this.http.get<unknown>(this.url('/project')).pipe(
      this.errorToast.toast(),
      map((list) => (Array.isArray(list) ? list.map(toProject) : [])),
    );
  }

  getProject(projectId: string): Observable<Project> {
    return this.http
      .get<unknown>(this.url(`/project/${id(projectId)}`))
      .pipe(this.errorToast.toast(), map(toProject));
  }

  /** Creates a project; the answer's body is the new project's id. */
  createProject(name: string, gfa: number): Observable<string> {
    return this.http.post(this.url('/project'), { name, gfa }, { responseType: 'text' }).pipe(
      this.errorToast.toast(),
      // The id may come as a JSON string or as bare text.
      map((body) => {
        const text = body.trim();
        try {
          const parsed: unknown = JSON.parse(text);
          return typeof parsed === 'string' ? parsed : text;
        } catch {
          return text;
        }
      }),
    );
  }

  updateProject(projectId: string, body: ProjectUpdate): Observable<void> {
    return this.http
      .put<unknown>(this.url(`/project/${id(projectId)}`), body)
      .pipe(map(() => undefined));
  }

  deleteProject(projectId: string): Observable<void> {
    return this.http
      .delete<unknown>(this.url(`/project/${id(projectId)}`))
      .pipe(map(() => undefined));
  }

  getImports(projectId: string, page = 1, pageSize = 5): Observable<ImportsPage> {
    const params = new HttpParams().set('page', page).set('pageSize', pageSize);
    return this.http.get<unknown>(this.url(`/project/${id(projectId)}/imports`), { params }).pipe(
      map((answer) => {
        const a = (answer ?? {}) as Partial<ImportsPage>;
        return {
          data: Array.isArray(a.data) ? a.data : [],
          meta: {
            page: typeof a.meta?.page === 'number' ? a.meta.page : page,
            totalPages: typeof a.meta?.totalPages === 'number' ? a.meta.totalPages : 1,
          },
        };
      }),
    );
  }
}

/** The status of one import; provided by the projects area to all its pages. */
@Injectable()
export class ImportStatusApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);

  getImportStatus(importId: string): Observable<{ status: string }> {
    return this.http
      .get<unknown>(quevantUrl(this.config, `/import/${id(importId)}/status`))
      .pipe(map((a) => ({ status: String((a as { status?: unknown } | null)?.status ?? '') })));
  }
}
