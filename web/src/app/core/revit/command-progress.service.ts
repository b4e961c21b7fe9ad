import { Injectable, Signal, inject, signal } from '@angular/core';
import { TranslateService } from '@ngx-translate/core';
import { Observable, ReplaySubject, Subscription, filter, take } from 'rxjs';
import { CommandProgressPayload } from '../../host/native-types';
import { NativeBridgeService } from '../bridge/native-bridge.service';
import { ToastInput, ToastType, ToasterService } from '../toaster/toaster.service';
import { RevitConnectionService } from './revit-connection.service';

/** The toast type for a command status the native side reports. */
export function toastTypeOf(status: string): ToastType {
  switch (status) {
    case 'success':
      return 'success';
    case 'error':
      return 'alert';
    case 'info':
      return 'info';
    case 'info-in-progress':
    case 'in-progress':
      return 'loading';
    default:
      return 'info';
  }
}

function isProgressEvent(p: unknown): p is CommandProgressPayload {
  if (typeof p !== 'object' || p === null) {
    return false;
  }
  const v = p as Record<string, unknown>;
  return (
    typeof v['id'] === 'string' &&
    typeof v['status'] === 'string' &&
    typeof v['message_template'] === 'string'
  );
}

/** Toast types that end a command's watch. */
const FINAL_TYPES: readonly ToastType[] = ['success', 'alert'];

export interface CommandProgress {
  /** Emits once and completes when the watch ends (result, failure, disconnect or closed toast). */
  done$: Observable<void>;
  /** The toast's state: the initial one, then every change the watch made. */
  state: Signal<ToastInput>;
  /**
   * Reports a failure of the command itself (before or around it): the toast
   * becomes an alert with this title and the watch ends. Does nothing once
   * the watch has ended.
   */
  fail(title: string): void;
}

/**
 * One toast per running Revit command, following its "command-progress"
 * events by the command id.
 */
@Injectable({ providedIn: 'root' })
export class CommandProgressService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly toaster = inject(ToasterService);
  private readonly revit = inject(RevitConnectionService);
  private readonly translate = inject(TranslateService);

  /**
   * Shows `initialToast` (kept open) and follows the command `id` on the
   * instance `instanceId`. The toast can always be closed by hand, which ends
   * the watch; once the watch has ended nothing changes the toast any more.
   */
  listenDefault(id: string, instanceId: string, initialToast: ToastInput): CommandProgress {
    const state = signal<ToastInput>(initialToast);
    const done$ = new ReplaySubject<void>(1);
    const subscriptions = new Subscription();
    let unlisten: (() => void) | null = null;
    let finished = false;

    const toastId = this.toaster.showToast({
      ...initialToast,
      autoClose: false,
      hideCloseButton: false,
    });

    const finish = () => {
      if (finished) {
        return;
      }
      finished = true;
      subscriptions.unsubscribe();
      unlisten?.();
      unlisten = null;
      done$.next();
      done$.complete();
    };

    // The only writer of the state: the toast follows it, and a final type
    // ends the watch.
    const update = (next: ToastInput) => {
      if (finished) {
        return;
      }
      state.set(next);
      // Progress toasts keep their close button, even while loading.
      this.toaster.updateToast(toastId, { ...next, hideCloseButton: false });
      if (FINAL_TYPES.includes(next.type)) {
        finish();
      }
    };

    subscriptions.add(
      this.toaster.dismissed$.pipe(filter((closed) => closed === toastId)).subscribe(finish),
    );

    subscriptions.add(
      this.revit
        .revitDisconnected$(instanceId)
        .pipe(take(1))
        .subscribe(() =>
          update({
            type: 'alert',
            title: this.translate.instant('command_progress.revit.disconnected'),
          }),
        ),
    );

    this.bridge
      .listen<unknown>('command-progress', (e) => {
        if (finished) {
          return;
        }
        if (!isProgressEvent(e.payload)) {
          console.warn('Ignoring a malformed command-progress event');
          return;
        }
        if (e.payload.id !== id) {
          return;
        }
        const ends = e.payload.status === 'success' || e.payload.status === 'error';
        update({
          type: toastTypeOf(e.payload.status),
          title: this.translate.instant('command_progress.' + e.payload.message_template),
          autoClose: ends,
        });
      })
      .then(
        (stop) => {
          if (finished) {
            stop();
          } else {
            unlisten = stop;
          }
        },
        (err) => console.error('Could not listen to command-progress:', err),
      );

    return {
      done$: done$.asObservable(),
      state: state.asReadonly(),
      fail: (title) => update({ type: 'alert', title }),
    };
  }
}
