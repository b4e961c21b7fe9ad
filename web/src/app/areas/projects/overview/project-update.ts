import { Observable } from 'rxjs';

/**
 * Runs a project update and reports its end once: success when the update
 * (PUT and reload) finishes or first emits, failure on an error. The caller
 * clears its busy state in either branch, so a failed save never leaves a
 * button spinning.
 */
export function runUpdate(
  update: Observable<unknown>,
  done: { ok: () => void; failed: (error: unknown) => void },
): void {
  let settled = false;
  const ok = () => {
    if (!settled) {
      settled = true;
      done.ok();
    }
  };
  update.subscribe({
    next: ok,
    complete: ok,
    error: (error: unknown) => {
      if (!settled) {
        settled = true;
        done.failed(error);
      }
    },
  });
}
