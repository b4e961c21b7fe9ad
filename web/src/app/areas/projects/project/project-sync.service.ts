import { DOCUMENT, DestroyRef, Injectable, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { Subject, Subscription, exhaustMap, filter, retry, take, takeUntil, timer } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { errorText } from '../../../core/error-text';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { RevitInstance } from '../../../core/revit/revit-instance';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { uuidV4 } from '../../../core/uuid';
import { ConfettiService } from '../../../ui/confetti/confetti.service';
import { ImportStatusApiService } from '../project-api.service';
import {
  ProjectRevitExportFinishedEvent,
  ProjectRevitExportStartedEvent,
  ProjectStartRevitClickedEvent,
  ProjectTelemetryService,
} from '../project-telemetry';
import {
  ImportRecord,
  ProjectSyncStatus,
  SHOW_UPDATE_BANNER,
  isActiveImportStatus,
} from '../project.models';
import { ProjectStore } from './project.store';
import { computeSyncStatus, isExportEventStatus } from './sync-status';
import { SyncHistoryStore } from './sync-history.store';

/** First look at an import's status after it was set, then the pace of the following ones. */
export const FIRST_POLL_MS = 5_000;
export const POLL_INTERVAL_MS = 15_000;
/** Retries of a failed status request, waiting 1 s, 2 s, 4 s before them. */
export const STATUS_RETRIES = 3;
export const STATUS_RETRY_BASE_MS = 1_000;
/** How long a started Revit has to connect before the start button is offered again. */
export const LAUNCH_REVIT_TIMEOUT_MS = 3 * 60_000;

/** What the native side sends about an export. */
interface ExportEvent {
  id?: unknown;
  status?: unknown;
  import_id?: unknown;
  error_message?: unknown;
}

/** The export this page started and follows. */
interface RunningExport {
  id: string;
  projectId: string;
  instanceId: string | null;
  end: () => void;
}

/** The sync flow of one project page: the dialog's status, the export it follows, the import it polls. */
@Injectable()
export class ProjectSyncService {
  private readonly revit = inject(RevitConnectionService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly store = inject(ProjectStore);
  private readonly history = inject(SyncHistoryStore);
  private readonly statusApi = inject(ImportStatusApiService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly confetti = inject(ConfettiService);
  private readonly localStore = inject(LocalStoreService);
  private readonly translate = inject(TranslateService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly document = inject(DOCUMENT);
  private readonly destroyRef = inject(DestroyRef);

  readonly revitSyncProgressStatus = signal<ProjectSyncStatus>('RevitNotRunning');
  readonly errorMessage = signal<string | null>(null);
  readonly activeImport = signal<string | null>(null);
  readonly loadingRevit = signal(false);
  readonly instance = signal<RevitInstance | null>(null);
  /** The active import's status could not be read, retries included; polling has stopped. */
  readonly statusUnreadable = signal(false);

  private running: RunningExport | null = null;
  /** Ends every status poll of the page. */
  private readonly stopPolls = new Subject<void>();
  private launchTimer: ReturnType<typeof setTimeout> | null = null;
  private destroyed = false;

  constructor() {
    this.instance.set(this.revit.currentInstance());
    this.revitSyncProgressStatus.set(computeSyncStatus(this.instance()));

    this.revit.currentInstance$
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe((current) => this.onInstance(current));

    // A sync still running from before the page opened is followed again.
    this.history.imports$
      .pipe(
        filter((page) => page !== null),
        take(1),
        takeUntilDestroyed(this.destroyRef),
      )
      .subscribe((page) => {
        const active = page.data.find((record) => this.isActiveImportStatus(record));
        if (active) {
          this.setActiveImport(active.id);
        }
      });

    this.destroyRef.onDestroy(() => {
      this.destroyed = true;
      this.stopPolls.next();
      this.running?.end();
      this.running = null;
      if (this.launchTimer !== null) {
        clearTimeout(this.launchTimer);
      }
    });
  }

  /**
   * Starts following the export `exportId` of the project: the dialog shows
   * it running, and its events move it on. Resolves once the listener is in
   * place, so the command that starts the export may be sent.
   */
  async exportProjectProgress(exportId: string, projectId: string): Promise<void> {
    this.running?.end();
    const instanceId = this.revit.currentInstance()?.instanceId ?? null;
    let unlisten: (() => void) | null = null;
    let gone: Subscription | null = null;
    let ended = false;
    const run: RunningExport = {
      id: exportId,
      projectId,
      instanceId,
      end: () => {
        ended = true;
        unlisten?.();
        gone?.unsubscribe();
        if (this.running === run) {
          this.running = null;
        }
      },
    };
    this.running = run;
    this.errorMessage.set(null);
    this.revitSyncProgressStatus.set('InProgress');

    try {
      const stop = await this.bridge.listen<ExportEvent>('export-revit-project', (e) =>
        this.onExportEvent(run, e.payload),
      );
      if (ended) {
        stop();
        return;
      }
      unlisten = stop;
    } catch (err) {
      this.finishExport(run, 'Error', `Could not follow the export: ${errorText(err)}`);
      return;
    }
    // Without its Revit no event of the export can come any more.
    if (instanceId !== null) {
      gone = this.revit.revitDisconnected$(instanceId).subscribe(() => {
        this.finishExport(
          run,
          'Error',
          this.translate.instant('command_progress.revit.disconnected') as string,
        );
      });
    }
  }

  /**
   * Exports the chosen 3D view of the current instance's model into the
   * project. Nothing happens without a view, a document or a project.
   */
  async startExport(view: { id: string; text: string } | null, projectId: string): Promise<void> {
    const instance = this.revit.currentInstance();
    if (!view || !instance?.activeDocument || !projectId || this.running) {
      return;
    }
    const exportId = uuidV4();
    await this.exportProjectProgress(exportId, projectId);
    const run = this.running as RunningExport | null;
    if (run?.id !== exportId) {
      return; // it ended already (the listener could not be set up)
    }
    this.telemetry.send(
      new ProjectRevitExportStartedEvent(
        exportId,
        projectId,
        instance.instanceId,
        instance.activeDocument,
        view.text,
      ),
    );
    this.bridge
      .exportProject(
        exportId,
        instance.instanceId,
        { id: Number(view.id), name: view.text },
        projectId,
      )
      .catch((err: unknown) => this.finishExport(run, 'Error', errorText(err)));
  }

  /** The status for the current instance again, without an error. */
  resetStatus(): void {
    if (!this.running) {
      this.revitSyncProgressStatus.set(computeSyncStatus(this.revit.currentInstance()));
    }
    this.errorMessage.set(null);
  }

  /** After an import ended: the project, its first page of syncs and the update banner. */
  refetchData(): void {
    this.activeImport.set(null);
    void this.store.fetchProject();
    void this.history.getImports(1);
    this.document.dispatchEvent(new CustomEvent(SHOW_UPDATE_BANNER));
  }

  isActiveImportStatus(record: ImportRecord): boolean {
    return isActiveImportStatus(record.status);
  }

  /** Reads the active import's status again after it could not be read. */
  retryImportStatus(): void {
    const importId = this.activeImport();
    if (importId !== null && this.statusUnreadable()) {
      this.statusUnreadable.set(false);
      this.poll(importId, 0);
    }
  }

  /**
   * Starts the newest installed Revit (an alert says when there is none). The
   * button stays busy until a Revit connects, the start is refused, or none
   * connected in time.
   */
  async launchRevit(): Promise<void> {
    if (this.loadingRevit()) {
      return;
    }
    this.loadingRevit.set(true);
    const started = await this.revit.launchNewestRevit();
    if (this.destroyed) {
      return;
    }
    if (!started) {
      this.loadingRevit.set(false);
      return;
    }
    const projectId = this.store.projectId();
    if (projectId) {
      this.telemetry.send(new ProjectStartRevitClickedEvent(projectId));
    }
    this.launchTimer = setTimeout(() => {
      this.launchTimer = null;
      this.loadingRevit.set(false);
    }, LAUNCH_REVIT_TIMEOUT_MS);
  }

  private onInstance(current: RevitInstance | null): void {
    this.instance.set(current);
    if (current === null) {
      return;
    }
    if (this.loadingRevit() && this.launchTimer !== null) {
      clearTimeout(this.launchTimer);
      this.launchTimer = null;
      this.loadingRevit.set(false);
    }
    // A running export keeps its dialog: the start button must not come back under it.
    if (!this.running) {
      this.revitSyncProgressStatus.set(computeSyncStatus(current));
    }
  }

  private onExportEvent(run: RunningExport, payload: ExportEvent): void {
    if (this.running !== run || payload?.id !== run.id || !isExportEventStatus(payload.status)) {
      return;
    }
    const status = payload.status;
    if (status === 'InProgress') {
      this.revitSyncProgressStatus.set('InProgress');
      return;
    }
    if (status === 'Success' && typeof payload.import_id === 'string' && payload.import_id) {
      this.setActiveImport(payload.import_id);
      void this.history.getImports(1);
    }
    const message =
      status === 'Error' && typeof payload.error_message === 'string'
        ? payload.error_message
        : null;
    this.finishExport(run, status, message);
  }

  private finishExport(
    run: RunningExport,
    status: 'Success' | 'Error',
    message: string | null,
  ): void {
    if (this.running !== run) {
      return;
    }
    run.end();
    this.revitSyncProgressStatus.set(status);
    this.errorMessage.set(message);
    this.telemetry.send(
      new ProjectRevitExportFinishedEvent(
        run.id,
        run.projectId,
        status === 'Success' ? 'success' : 'error',
      ),
    );
  }

  private setActiveImport(importId: string): void {
    const projectId = this.store.projectId();
    this.activeImport.set(importId);
    this.statusUnreadable.set(false);
    if (projectId === null || this.destroyed) {
      return;
    }
    void this.router.navigate(['overview'], { relativeTo: this.route, replaceUrl: true });
    this.localStore.clearHiddenProjectSyncBanner(projectId);
    this.poll(importId, FIRST_POLL_MS);
  }

  private poll(importId: string, firstMs: number): void {
    this.stopPolls.next();
    timer(firstMs, POLL_INTERVAL_MS)
      .pipe(
        exhaustMap(() =>
          this.statusApi.getImportStatus(importId).pipe(
            retry({
              count: STATUS_RETRIES,
              delay: (_err, attempt) => timer(STATUS_RETRY_BASE_MS * 2 ** (attempt - 1)),
            }),
          ),
        ),
        takeUntil(this.stopPolls),
      )
      .subscribe({
        next: ({ status }) => {
          if (status === 'DONE') {
            if (!this.running) {
              this.revitSyncProgressStatus.set(computeSyncStatus(this.revit.currentInstance()));
            }
            const view = this.document.defaultView;
            this.confetti.fire((view?.innerWidth ?? 0) / 2, (view?.innerHeight ?? 0) / 2);
          }
          if (status === 'DONE' || status === 'ERROR') {
            this.stopPolls.next();
            this.refetchData();
          }
        },
        error: (err: unknown) => {
          console.error(`Could not read the status of import ${importId}:`, err);
          this.statusUnreadable.set(true);
        },
      });
  }
}
