import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { ActivatedRoute } from '@angular/router';
import { Observable, distinctUntilChanged, firstValueFrom, map, switchMap } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { DrilldownService } from '../figures/drilldown.service';
import { ProjectApiService } from '../project-api.service';
import { ImportsPage, Project, ProjectUpdate } from '../project.models';

/** The project page's record: fetched by the route's project id, with its local Revit file. */
@Injectable()
export class ProjectStore {
  private readonly api = inject(ProjectApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly drilldown = inject(DrilldownService);
  private readonly route = inject(ActivatedRoute);

  readonly project = signal<Project | null>(null);
  readonly project$: Observable<Project | null> = toObservable(this.project);
  readonly isLoadingProject = signal(true);
  /** The route's project id; null until the route has given one. */
  readonly projectId = signal<string | null>(null);

  /** Counts fetches, so an older answer never replaces a newer one. */
  private fetchNumber = 0;

  constructor() {
    this.route.paramMap
      .pipe(
        map((params) => params.get('projectId')),
        distinctUntilChanged(),
        takeUntilDestroyed(inject(DestroyRef)),
      )
      .subscribe((id) => {
        this.projectId.set(id);
        if (id !== null) {
          void this.fetchProject();
        }
      });
  }

  /**
   * Loads the project with its stored Revit file path. The breakdown answers
   * cached for it are dropped first, so its pages read the new figures. A
   * failure has been shown by the client; the page stays in its loading state.
   */
  async fetchProject(): Promise<void> {
    const projectId = this.projectId();
    if (projectId === null) {
      return;
    }
    const number = ++this.fetchNumber;
    this.isLoadingProject.set(true);
    this.drilldown.clearProjectCache(projectId);
    let record: Project;
    try {
      record = await firstValueFrom(this.api.getProject(projectId));
    } catch {
      return;
    }
    const filePath = await this.bridge
      .getProjectFilePath(record.id)
      .then((path) => (typeof path === 'string' && path !== '' ? path : null))
      .catch(() => null);
    if (number !== this.fetchNumber) {
      return;
    }
    this.project.set({ ...record, filePath });
    this.isLoadingProject.set(false);
  }

  /** PUT the changed fields, then fetch the project again; errors reach the caller. */
  updateProject(projectId: string, body: ProjectUpdate): Observable<void> {
    return this.api.updateProject(projectId, body).pipe(switchMap(() => this.fetchProject()));
  }

  /** Stores the project's local Revit file; nothing happens before the project is loaded. */
  async updateFilePath(path: string): Promise<void> {
    const project = this.project();
    if (!project) {
      return;
    }
    await this.bridge.setProjectFilePath(project.id, path);
    const now = this.project();
    if (now?.id === project.id) {
      this.project.set({ ...now, filePath: path });
    }
  }

  deleteProject(projectId: string): Observable<void> {
    return this.api.deleteProject(projectId);
  }

  getProjectImports(page = 1, pageSize = 5): Observable<ImportsPage> {
    return this.api.getImports(this.projectId() ?? '', page, pageSize);
  }
}
