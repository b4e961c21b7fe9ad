import { Injectable, InjectionToken, inject } from '@angular/core';
import { Subscription, filter, firstValueFrom, take, takeUntil } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { uuidV4 } from '../../../core/uuid';
import { LibrariesService } from '../libraries.service';
import { LibraryApiService } from '../library-api.service';
import { LibraryRefreshService } from '../library-category.service';
import {
  LibraryUploadAllFilesSkippedEvent,
  skippedFilesExtensions,
} from '../library-upload-telemetry';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob } from './upload-job';
import { UploadWorkerPort } from './upload-job.models';
import { createUploadWorker } from './upload-worker.factory';
import { UploadCollection } from './upload.models';

/** Makes the worker of one job's upload stage. */
export const UPLOAD_WORKER_FACTORY = new InjectionToken<() => UploadWorkerPort>(
  'upload worker factory',
  { providedIn: 'root', factory: () => createUploadWorker },
);

export const REVIT_DISCONNECTED = 'library.upload-report.revit-disconnected.error';

/**
 * Makes upload jobs and tells the library pages when one completes: the
 * library's files and recent uploads and the list of libraries (its space)
 * are read again.
 */
@Injectable({ providedIn: 'root' })
export class UploadService {
  private readonly api = inject(LibraryApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly revit = inject(RevitConnectionService);
  private readonly registry = inject(JobsRegistry);
  private readonly toaster = inject(ToasterService);
  private readonly telemetry = inject(TelemetryService);
  private readonly createWorker = inject(UPLOAD_WORKER_FACTORY);

  constructor() {
    // Every job is made here, so listening from here hears every completion.
    const refresh = inject(LibraryRefreshService);
    const libraries = inject(LibrariesService);
    this.registry.jobCompleted$().subscribe((job) => {
      refresh.refresh({ type: 'upload', libraryId: job.libraryId });
      libraries.getLibraries$().subscribe();
    });
  }

  /**
   * A pick or a drop collected for a library: replaces a finished job of the
   * library, starts at once unless something was left out (the member looks
   * at the preview first), and reports a collection of nothing but skipped files.
   */
  upload(libraryId: string, collection: UploadCollection): Promise<void> {
    if (collection.files.length === 0 && collection.skipped.length === 0) {
      return Promise.resolve(); // an empty folder: nothing to show or do
    }
    const shown = this.registry.getForLibrary(libraryId);
    if (shown?.isCompleted()) this.registry.removeJob(shown.id);
    const done = this.uploadFiles(libraryId, collection, collection.skipped.length === 0);
    if (collection.files.length === 0) {
      this.telemetry.send(
        new LibraryUploadAllFilesSkippedEvent(
          libraryId,
          skippedFilesExtensions(collection.skipped),
        ),
      );
    }
    return done;
  }

  /**
   * Makes and registers a job for the library, and starts it when `start`.
   * Refused with an alert toast while the library has a job (or one is being
   * made), has no space left, or no Revit is connected to index the files.
   * Resolves once the job is registered (not when it ends), or refused.
   */
  async uploadFiles(
    libraryId: string,
    collection: UploadCollection,
    start: boolean,
  ): Promise<void> {
    const totalSize = collection.files.reduce((sum, f) => sum + f.size, 0);
    if (!this.registry.reserve(libraryId)) {
      this.alert('library.upload.already_in_progress');
      return;
    }
    let watch: Subscription | null = null;
    try {
      let hasSpace: boolean;
      try {
        hasSpace =
          (await firstValueFrom(this.api.getLibrary(libraryId))).hasAvailableSpace !== false;
      } catch {
        return; // the channel has shown why
      }
      if (!hasSpace) {
        this.alert('library.upload.insufficient-space');
        return;
      }
      const instance = this.revit.currentInstance();
      if (!instance) {
        // The families need a Revit to be read; waiting for one would keep the library busy unseen.
        this.alert('navbar.upload.no-revit');
        return;
      }

      const job = new UploadJob(
        {
          id: uuidV4(),
          libraryId,
          instanceId: instance.instanceId,
          files: collection.files,
          skipped: collection.skipped,
        },
        { api: this.api, bridge: this.bridge, createWorker: this.createWorker },
      );
      watch = this.revit
        .revitDisconnected$(job.instanceId)
        .pipe(takeUntil(job.completed$.pipe(filter(Boolean))), take(1))
        .subscribe(() => job.abort(REVIT_DISCONNECTED));

      if (job.files.length > 0) {
        try {
          await firstValueFrom(this.api.createJob(libraryId, job.id, totalSize));
        } catch {
          // The service may have made the job before the answer was lost.
          this.api.deleteJob(libraryId, job.id, true).subscribe({ error: () => undefined });
          watch.unsubscribe();
          return;
        }
        job.createdOnService();
      }

      this.registry.addJob(job);
      if (start) void job.start();
    } finally {
      this.registry.release(libraryId);
    }
  }

  private alert(title: string): void {
    this.toaster.showToast({ type: 'alert', title });
  }
}
