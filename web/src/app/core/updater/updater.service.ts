import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { HOST, HostUpdate } from '../../host/host';
import { errorText } from '../error-text';

/** How often the host is asked for a newer release. */
export const UPDATE_CHECK_INTERVAL_MS = 300_000;

export type UpdateState =
  { step: 'idle' } | { step: 'installing' } | { step: 'failed'; error: string };

/**
 * Asks the host's updater for a newer release at start and every five
 * minutes. A found update is kept until the program restarts into it.
 */
@Injectable({ providedIn: 'root' })
export class UpdaterService {
  private readonly host = inject(HOST);

  private readonly _updateAvailable = signal<HostUpdate | null>(null);
  private readonly _state = signal<UpdateState>({ step: 'idle' });

  /** The latest update a check found; a later check replaces it. */
  readonly updateAvailable = this._updateAvailable.asReadonly();
  readonly state = this._state.asReadonly();

  constructor() {
    this.check();
    const timer = setInterval(() => this.check(), UPDATE_CHECK_INTERVAL_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
  }

  /**
   * Downloads and installs the kept update, then restarts the program. Runs
   * once at a time; a failure is logged and shown, and the user may try again.
   */
  async update(): Promise<void> {
    const update = this._updateAvailable();
    if (!update || this._state().step === 'installing') {
      return;
    }
    this._state.set({ step: 'installing' });
    try {
      await update.downloadAndInstall();
      await this.host.process.relaunch();
    } catch (err) {
      console.error('The update could not be installed:', err);
      this._state.set({ step: 'failed', error: errorText(err) });
    }
  }

  private check(): void {
    // While installing, the kept update is the one being installed.
    if (this._state().step === 'installing') {
      return;
    }
    this.host.updater.check().then(
      (update) => {
        if (update) {
          this._updateAvailable.set(update);
        }
      },
      () => undefined, // a failed check changes nothing
    );
  }
}
