import { Injectable, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { EMPTY, Observable } from 'rxjs';
import { ImportsPage, Project, ProjectUpdate } from '../project.models';

/** The project page's record: fetched by the route's project id, with its local Revit file. */
@Injectable()
export class ProjectStore {
  readonly project = signal<Project | null>(null);
  readonly project$: Observable<Project | null> = toObservable(this.project);
  readonly isLoadingProject = signal(true);

  fetchProject(): Promise<void> {
    return Promise.resolve();
  }

  /** PUT the changed fields, then fetch the project again; errors reach the caller. */
  updateProject(_projectId: string, _body: ProjectUpdate): Observable<void> {
    return EMPTY;
  }

  updateFilePath(_path: string): Promise<void> {
    return Promise.resolve();
  }

  deleteProject(_projectId: string): Observable<void> {
    return EMPTY;
  }

  getProjectImports(_page = 1, _pageSize = 5): Observable<ImportsPage> {
    return EMPTY;
  }
}
