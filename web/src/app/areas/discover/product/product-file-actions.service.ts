import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { HttpClient, HttpErrorResponse } from '@angular/common/http';
import {
  EMPTY,
  Observable,
  catchError,
  defer,
  finalize,
  ignoreElements,
  map,
  merge,
  of,
  take,
} from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { errorText } from '../../../core/error-text';
import { CommandProgressService } from '../../../core/revit/command-progress.service';
import { SessionRecordingService } from '../../../core/telemetry/session-recording.service';
import { toastMarkup } from '../../../core/toaster/toast-markup';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { uuidV4 } from '../../../core/uuid';
import { ProductFilesService, fileActionFailureText } from '../product-files.service';
import { ProductFile } from '../product-view';
import { TypeCatalog } from '../type-catalog';

/** How long after a family load the feedback survey waits. */
export const FEEDBACK_DELAY_MS = 5000;

/** The user's own library as the add-to-library action needs it. */
export interface OwnLibrary {
  libraryId: string;
  libraryName: string;
}

/**
 * The product flyout's file actions with their toasts. Each returned stream
 * ends (without error) once its action is over, so a card can stop its
 * loading state; the toasts outlive the flyout.
 */
@Injectable({ providedIn: 'root' })
export class ProductFileActionsService {
  private readonly files = inject(ProductFilesService);
  private readonly progress = inject(CommandProgressService);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly recording = inject(SessionRecordingService);
  private readonly router = inject(Router);
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);

  /**
   * Whether the library has room for another file, as the library service
   * says now. Emits once; null when it cannot say (the caller keeps what it
   * knew).
   */
  hasAvailableSpace$(libraryId: string): Observable<boolean | null> {
    const base = (this.config.appConfig?.api.library ?? '').replace(/\/+$/, '');
    return this.http
      .get<{ hasAvailableSpace?: unknown } | null>(
        `${base}/libraries/${encodeURIComponent(libraryId)}`,
      )
      .pipe(
        take(1),
        map((library) =>
          typeof library?.hasAvailableSpace === 'boolean' ? library.hasAvailableSpace : null,
        ),
        catchError(() => of(null)),
      );
  }

  /**
   * Loads a family into the instance. The action lasts until the add-in
   * reports the end, the instance goes away or the toast is closed; a
   * failure to hand the family over ends it at once with its alert.
   */
  loadFamily$(
    instanceId: string,
    productId: string,
    file: Pick<ProductFile, 'id' | 'name'>,
    types?: string[],
  ): Observable<void> {
    return defer(() => {
      const id = uuidV4();
      const watch = this.progress.listenDefault(id, instanceId, {
        type: 'loading',
        title: 'command_progress.revit.loading_family',
        autoClose: false,
      });
      const handOver$ = this.files
        .loadFamily$(id, instanceId, productId, file.id, file.name, types)
        .pipe(
          catchError((error: unknown) => {
            watch.fail(fileActionFailureText(error));
            return EMPTY;
          }),
          // Only a failure matters here; success is followed by the watch.
          ignoreElements(),
        );
      return merge(handOver$, watch.done$).pipe(
        take(1),
        map(() => undefined),
        finalize(() =>
          setTimeout(() => this.recording.activateFeedback('familyLoad'), FEEDBACK_DELAY_MS),
        ),
      );
    });
  }

  /** Has Revit open a project from the marketplace. */
  openProject$(productId: string, file: Pick<ProductFile, 'id' | 'name'>): Observable<void> {
    return defer(() => {
      const toastId = this.toaster.showToast({
        type: 'loading',
        title: 'command_progress.revit.opening_file',
        autoClose: false,
      });
      return this.files.openProject$(productId, file.id, file.name).pipe(
        map(() => {
          this.toaster.updateToast(toastId, {
            type: 'success',
            title: 'command_progress.revit.opened',
          });
        }),
        catchError((error: unknown) => {
          this.toaster.updateToast(toastId, { type: 'alert', title: fileActionFailureText(error) });
          return of(undefined);
        }),
        map(() => undefined),
      );
    });
  }

  /** Downloads a file (a family with its type catalog) into the downloads folder. */
  download$(productId: string, file: ProductFile): Observable<void> {
    return defer(() => {
      const id = uuidV4();
      const toastId = this.toaster.showToast({
        type: 'loading',
        title: 'command_progress.download.started',
        autoClose: false,
      });
      return this.files.downloadProductFile$(productId, file, id).pipe(
        map(() => {
          this.toaster.updateToast(toastId, {
            type: 'success',
            title: 'command_progress.download.finished',
            action: {
              label: 'command_progress.download.finished.cta',
              handler: () => void this.viewDownloads(),
            },
          });
        }),
        catchError((error: unknown) => {
          this.toaster.updateToast(toastId, { type: 'alert', title: fileActionFailureText(error) });
          return of(undefined);
        }),
      );
    });
  }

  /**
   * Shows the downloads folder in the desktop's file manager; when it cannot
   * (no file manager, the folder gone), says so in words and names the
   * folder, so the user can still find the file.
   */
  private async viewDownloads(): Promise<void> {
    let error: unknown = null;
    await this.bridge.openDownloadsDirectory().catch((e: unknown) => (error = e ?? 'failed'));
    if (error === null) {
      return;
    }
    const folder = await this.bridge
      .invokeAndLog<string>('get_downloads_directory', {})
      .catch(() => null);
    const notFound = errorText(error) === 'open_downloads_directory.failed.not_found';
    this.toaster.showToast({
      type: 'alert',
      title: notFound
        ? 'open_downloads_directory.failed.not_found'
        : 'open_downloads_directory.failed',
      body: folder
        ? toastMarkup(this.translate, 'open_downloads_directory.folder', { folder })
        : undefined,
    });
  }

  /**
   * Downloads and reads a family's type catalog. Emits the catalog, or ends
   * without one after showing why.
   */
  fetchCatalog$(productId: string, catalog: { id: string; name: string }): Observable<TypeCatalog> {
    return this.files.fetchFamilyCatalog$(productId, catalog).pipe(
      catchError((error: unknown) => {
        this.toaster.showToast({ type: 'alert', title: fileActionFailureText(error) });
        return EMPTY;
      }),
    );
  }

  /**
   * Adds a marketplace file to the user's own library. Emits true when it
   * was added; `onView` runs when the user follows the toast to the library.
   */
  addToLibrary$(
    library: OwnLibrary,
    brandId: string,
    productId: string,
    file: ProductFile,
    onView: () => void,
  ): Observable<boolean> {
    return defer(() => {
      const toastId = this.toaster.showToast({
        type: 'loading',
        title: toastMarkup(
          this.translate,
          'product-information.add-to-library.toaster.in-progress',
          {
            libraryName: library.libraryName,
          },
        ),
        autoClose: false,
      });
      return this.files.addToLibrary$(library.libraryId, file.id, brandId, productId).pipe(
        take(1),
        map(() => {
          this.toaster.updateToast(toastId, {
            type: 'success',
            title: toastMarkup(
              this.translate,
              'product-information.add-to-library.toaster.success',
              {
                libraryName: library.libraryName,
              },
            ),
            action: this.viewLibraryAction(library, onView),
          });
          return true;
        }),
        catchError((error: unknown) => {
          this.toaster.updateToast(toastId, {
            type: 'alert',
            title: httpErrorTitle(error),
          });
          return of(false);
        }),
      );
    });
  }

  /** Says that the file is in the library already, with the way there. */
  showAlreadyInLibrary(library: OwnLibrary, file: ProductFile, onView: () => void): void {
    this.toaster.showToast({
      type: 'info',
      title: toastMarkup(
        this.translate,
        'product-information.add-to-library.toaster.already-exists',
        {
          fileName: file.name,
          libraryName: library.libraryName,
        },
      ),
      action: this.viewLibraryAction(library, onView),
    });
  }

  private viewLibraryAction(library: OwnLibrary, onView: () => void) {
    return {
      label: 'product-information.add-to-library.toaster.success.action',
      handler: () => {
        onView();
        void this.router.navigate(['/libraries', library.libraryId]);
      },
    };
  }
}

const HTTP_TITLE_KEYS: Record<number, string> = {
  400: 'general-error.bad-request',
  401: 'general-error.unauthorized',
  403: 'general-error.forbidden',
  404: 'general-error.not-found',
};

/**
 * The title of a failed request, as the channel's error toast words it: a
 * bad request's own first message, else the status's general text (a key).
 */
function httpErrorTitle(error: unknown): string {
  const status = error instanceof HttpErrorResponse ? error.status : undefined;
  if (status === 400) {
    let body: unknown = (error as HttpErrorResponse).error;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        body = null;
      }
    }
    const errors = (body as { errors?: unknown } | null)?.errors;
    const message = Array.isArray(errors)
      ? (errors[0] as { errorMessage?: unknown } | null)?.errorMessage
      : null;
    if (typeof message === 'string' && message !== '') return message;
  }
  return (status !== undefined && HTTP_TITLE_KEYS[status]) || 'general-error';
}
