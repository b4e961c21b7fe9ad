import { ErrorHandler, Injectable, Injector, inject } from '@angular/core';
import { AppInsightsService } from './core/telemetry/app-insights.service';

/** Every uncaught error goes to the console and to telemetry as an exception. */
@Injectable()
export class AppErrorHandler implements ErrorHandler {
  // Looked up on first use: the handler is created at start-up, and reporting
  // must never be what keeps errors from reaching the console.
  private readonly injector = inject(Injector);

  handleError(error: unknown): void {
    console.error(error);
    try {
      this.injector.get(AppInsightsService).logException(error);
    } catch (reportError) {
      console.error('Could not report the error:', reportError);
    }
  }
}
