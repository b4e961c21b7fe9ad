import { Injectable, signal } from '@angular/core';
import { RevitInstance } from '../../../core/revit/revit-instance';
import { ImportRecord, ProjectSyncStatus, isActiveImportStatus } from '../project.models';

/** The sync flow of one project page: the dialog's status, the export it follows, the import it polls. */
@Injectable()
export class ProjectSyncService {
  readonly revitSyncProgressStatus = signal<ProjectSyncStatus>('RevitNotRunning');
  readonly errorMessage = signal<string | null>(null);
  readonly activeImport = signal<string | null>(null);
  readonly loadingRevit = signal(false);
  readonly instance = signal<RevitInstance | null>(null);

  exportProjectProgress(_exportId: string, _projectId: string): void {}

  resetStatus(): void {}

  refetchData(): void {}

  isActiveImportStatus(record: ImportRecord): boolean {
    return isActiveImportStatus(record.status);
  }
}
