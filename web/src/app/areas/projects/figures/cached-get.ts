import { HttpClient } from '@angular/common/http';
import { Observable, defer, finalize, of, share, tap } from 'rxjs';
import { HttpErrorToastService } from '../../../core/http/http-error-toast.service';

/**
 * GET answers kept by their full address. A request goes out only when no
 * answer is stored for its address; callers asking while it runs share it
 * (and its one error toast) instead of sending a second one. Answers are
 * stored as they arrive, before any caller transforms them; failures are
 * not stored, so the next ask tries again.
 *
 *     const cache = new CachedGet(http, errorToast);
 *     cache.get<Item[]>(url).pipe(map(rank));
 *
 * Clearing forgets the running requests too, so an answer that arrives
 * after a clear reaches its callers but is not stored: the next ask fetches
 * fresh data.
 */
export class CachedGet {
  private readonly answers = new Map<string, unknown>();
  private readonly running = new Map<string, Observable<unknown>>();

  constructor(
    private readonly http: HttpClient,
    private readonly errorToast: HttpErrorToastService,
  ) {}

  get<T>(address: string): Observable<T> {
    return defer(() => {
      if (this.answers.has(address)) {
        return of(this.answers.get(address) as T);
      }
      const running = this.running.get(address);
      if (running) {
        return running as Observable<T>;
      }
      const request: Observable<unknown> = this.http.get<unknown>(address).pipe(
        this.errorToast.toast(),
        tap((answer) => {
          if (this.running.get(address) === request) {
            this.answers.set(address, answer);
          }
        }),
        // Runs on the answer, the error, or when every caller has left
        // (which also cancels the request).
        finalize(() => {
          if (this.running.get(address) === request) {
            this.running.delete(address);
          }
        }),
        share(),
      );
      this.running.set(address, request);
      return request as Observable<T>;
    });
  }

  has(address: string): boolean {
    return this.answers.has(address);
  }

  clear(address: string): void {
    this.answers.delete(address);
    this.running.delete(address);
  }

  clearPrefix(prefix: string): void {
    for (const map of [this.answers, this.running]) {
      for (const address of [...map.keys()]) {
        if (address.startsWith(prefix)) {
          map.delete(address);
        }
      }
    }
  }

  clearAll(): void {
    this.answers.clear();
    this.running.clear();
  }
}
