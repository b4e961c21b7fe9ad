import { Injectable, inject } from '@angular/core';
import {
  EMPTY,
  Observable,
  catchError,
  defer,
  forkJoin,
  from,
  ignoreElements,
  map,
  merge,
  of,
  switchMap,
  take,
  tap,
} from 'rxjs';
import { NativeBridgeService } from '../../core/bridge/native-bridge.service';
import { CommandProgressService } from '../../core/revit/command-progress.service';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { uuidV4 } from '../../core/uuid';
import { LibraryFileApiService } from './library-file-api.service';
import { LibraryFile } from './library.models';
import {
  LibraryFamilyLoadClickedEvent,
  LibraryFamilyTypeLoadClickedEvent,
  LibraryFileDownloadClickedEvent,
  LibraryFileOpenClickedEvent,
} from './library-telemetry';

/** Shown when the file's address could not be had. */
export const DOWNLOAD_FAILED_KEY = 'command_progress.revit.failed.download_file';

/**
 * What a failed file action's toast says: the native host's rejection (a
 * translation key) as it is, else (no address from the library service, a
 * failed request) the download failure.
 */
export function libraryActionFailureText(error: unknown): string {
  return typeof error === 'string' && error !== '' ? error : DOWNLOAD_FAILED_KEY;
}

type ActionFile = Pick<LibraryFile, 'id' | 'name' | 'extension'>;

/**
 * Downloading a library file, loading a family (or one type) into Revit and
 * opening a project, each with its toast. File bytes never pass through the
 * page: the native host fetches the addresses the library service hands out,
 * which carry their own authorisation. Each returned stream ends without
 * error once its action is over, so a button can leave its loading state.
 */
@Injectable({ providedIn: 'root' })
export class LibraryDownloadService {
  private readonly api = inject(LibraryFileApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly toaster = inject(ToasterService);
  private readonly progress = inject(CommandProgressService);
  private readonly telemetry = inject(TelemetryService);

  /**
   * Downloads the file (a family with its type catalog, both at once under
   * one command id) into the downloads folder. Emits true when it landed.
   */
  downloadLibraryFile$(libraryId: string, file: ActionFile): Observable<boolean> {
    return defer(() => {
      const id = uuidV4();
      const toastId = this.toaster.showToast({
        type: 'loading',
        title: 'command_progress.download.started',
        autoClose: false,
      });
      return this.api.downloadFile(libraryId, file.id).pipe(
        switchMap((answer) => {
          const downloads = [
            this.bridge.downloadFile$(answer.file.url, answer.file.name, id, true),
          ];
          if (answer.typeCatalog) {
            downloads.push(
              this.bridge.downloadFile$(answer.typeCatalog.url, answer.typeCatalog.name, id, true),
            );
          }
          return forkJoin(downloads);
        }),
        map(() => {
          this.toaster.updateToast(toastId, {
            type: 'success',
            title: 'command_progress.download.finished',
            action: {
              label: 'command_progress.download.view_file',
              handler: () => void this.bridge.openDownloadsDirectory().catch(() => undefined),
            },
          });
          this.telemetry.send(
            new LibraryFileDownloadClickedEvent(libraryId, file.id, file.extension),
          );
          return true;
        }),
        catchError((error: unknown) => this.failed(toastId, error)),
      );
    });
  }

  /**
   * Loads a family into a Revit instance: the whole family, or only
   * `typeName`. A type catalog is downloaded first, so that it lies beside
   * the family. Lasts until the add-in reports the end, the instance goes
   * away or the toast is closed.
   */
  loadFamily$(
    fileId: string,
    libraryId: string,
    instanceId: string,
    typeName?: string,
  ): Observable<void> {
    return defer(() => {
      const id = uuidV4();
      const watch = this.progress.listenDefault(id, instanceId, {
        type: 'loading',
        title: 'command_progress.revit.loading_family',
        autoClose: false,
      });
      const handOver$ = this.api.downloadFile(libraryId, fileId).pipe(
        switchMap((answer) => {
          const catalog$: Observable<unknown> = answer.typeCatalog
            ? this.bridge.downloadFile$(answer.typeCatalog.url, answer.typeCatalog.name, id, true)
            : of(null);
          return catalog$.pipe(
            switchMap(() =>
              this.bridge.loadRevitFamily$(
                id,
                answer.file.url,
                answer.file.name,
                instanceId,
                typeName === undefined ? undefined : [typeName],
                true,
              ),
            ),
          );
        }),
        catchError((error: unknown) => {
          watch.fail(libraryActionFailureText(error));
          return EMPTY;
        }),
        ignoreElements(),
      );
      return merge(handOver$, watch.done$).pipe(
        take(1),
        tap(() =>
          this.telemetry.send(
            typeName === undefined
              ? new LibraryFamilyLoadClickedEvent(libraryId, fileId, instanceId)
              : new LibraryFamilyTypeLoadClickedEvent(libraryId, fileId, instanceId, typeName),
          ),
        ),
        map(() => undefined),
      );
    });
  }

  /** Has Revit open a project from the library. Emits true when it was handed over. */
  openProject$(libraryId: string, file: ActionFile): Observable<boolean> {
    return defer(() => {
      const toastId = this.toaster.showToast({
        type: 'loading',
        title: 'command_progress.revit.opening_file.loading',
        autoClose: false,
      });
      return this.api.downloadFile(libraryId, file.id).pipe(
        switchMap((answer) =>
          from(this.bridge.openRevitFile(answer.file.url, answer.file.name, true)),
        ),
        map(() => {
          this.toaster.updateToast(toastId, {
            type: 'info',
            title: 'command_progress.revit.opening_file',
          });
          this.telemetry.send(new LibraryFileOpenClickedEvent(libraryId, file.id, file.extension));
          return true;
        }),
        catchError((error: unknown) => this.failed(toastId, error)),
      );
    });
  }

  /** Turns the action's toast into its failure; the action ends as not done. */
  private failed(toastId: string, error: unknown): Observable<boolean> {
    this.toaster.updateToast(toastId, { type: 'alert', title: libraryActionFailureText(error) });
    return of(false);
  }
}
