import { Injectable, inject, signal } from '@angular/core';
import { Subscription } from 'rxjs';
import { ProjectApiService } from '../project-api.service';
import { Project } from '../project.models';

/**
 * The user's projects for one visit of the list page (provided by the page,
 * so coming back loads them again). Null until the first answer; a later
 * load replaces the list, and a failed one (its toast shown by the client)
 * keeps what there is.
 */
@Injectable()
export class ProjectListStore {
  private readonly api = inject(ProjectApiService);
  private readonly _projects = signal<readonly Project[] | null>(null);
  private request: Subscription | null = null;

  readonly projects = this._projects.asReadonly();

  /** Loads the list; a newer load replaces one still running. */
  load(): void {
    this.request?.unsubscribe();
    this.request = this.api.getProjects().subscribe({
      next: (list) => this._projects.set(list),
      error: () => undefined,
    });
  }
}
