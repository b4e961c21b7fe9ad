import { HttpErrorResponse } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { TranslateService } from '@ngx-translate/core';
import { MonoTypeOperatorFunction, catchError, throwError } from 'rxjs';
import { ToasterService } from '../toaster/toaster.service';

const TITLE_KEYS: Record<number, string> = {
  400: 'general-error.bad-request',
  401: 'general-error.unauthorized',
  403: 'general-error.forbidden',
  404: 'general-error.not-found',
};

/**
 * The first message of a structured error body ({ errors: [{ errorMessage }] }),
 * whether it arrives parsed or as the JSON text the back end hands on.
 */
function structuredMessage(error: unknown): string | null {
  let body = error;
  if (typeof body === 'string') {
    try {
      body = JSON.parse(body);
    } catch {
      return null;
    }
  }
  const errors = (body as { errors?: unknown } | null)?.errors;
  if (!Array.isArray(errors) || errors.length === 0) {
    return null;
  }
  const message = (errors[0] as { errorMessage?: unknown } | null)?.errorMessage;
  return typeof message === 'string' && message !== '' ? message : null;
}

/** Alert toasts for failed requests. */
@Injectable({ providedIn: 'root' })
export class HttpErrorToastService {
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);

  /**
   * Shows an alert for a failed request unless its status is ignored; the
   * error goes on to the caller in every case.
   */
  toast<T>(ignoredStatuses: number[] = []): MonoTypeOperatorFunction<T> {
    return catchError((err: unknown) => {
      const status = err instanceof HttpErrorResponse ? err.status : undefined;
      if (status === undefined || !ignoredStatuses.includes(status)) {
        this.toaster.showToast({ type: 'alert', title: this.titleFor(status, err) });
      }
      return throwError(() => err);
    });
  }

  private titleFor(status: number | undefined, err: unknown): string {
    if (status === 400) {
      const message = structuredMessage((err as HttpErrorResponse).error);
      if (message !== null) {
        return message;
      }
    }
    const key = (status !== undefined && TITLE_KEYS[status]) || 'general-error';
    return this.translate.instant(key) as string;
  }
}
