import { Injectable, signal } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { uuidV4 } from '../uuid';
import { ToastMarkup } from './toast-markup';

export type ToastType = 'success' | 'warning' | 'alert' | 'info' | 'loading';

/** Plain text (shown as text), or markup made by `toastMarkup`. */
export type ToastText = string | ToastMarkup;

export interface ToastAction {
  label: string;
  handler: () => void;
}

export interface ToastInput {
  title: ToastText;
  body?: ToastText;
  type: ToastType;
  action?: ToastAction;
  /** Default: true for "loading", else false. */
  hideCloseButton?: boolean;
  /** Default: true. */
  autoClose?: boolean;
}

export interface Toast extends ToastInput {
  id: string;
  hideCloseButton: boolean;
  autoClose: boolean;
}

/** How long a toast stays before it closes by itself. */
export const TOAST_AUTO_CLOSE_MS = 5000;

function withDefaults(input: ToastInput, id: string): Toast {
  return {
    ...input,
    id,
    hideCloseButton: input.hideCloseButton ?? input.type === 'loading',
    autoClose: input.autoClose ?? true,
  };
}

/**
 * The stack of toasts at the bottom right. Titles and bodies are plain text
 * unless they are `ToastMarkup`. A toast has at most one pending timer; a
 * paused toast (not in front, or hovered) has none until it is resumed.
 */
@Injectable({ providedIn: 'root' })
export class ToasterService {
  private readonly _toasts = signal<readonly Toast[]>([]);
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly paused = new Set<string>();
  private readonly _dismissed = new Subject<string>();

  /** Oldest first. */
  readonly toasts = this._toasts.asReadonly();
  /** The id of every toast that goes away, closed by hand or by its timer. */
  readonly dismissed$: Observable<string> = this._dismissed.asObservable();

  showToast(input: ToastInput): string {
    const toast = withDefaults(input, uuidV4());
    this._toasts.update((list) => [...list, toast]);
    if (toast.autoClose) {
      this.startTimer(toast.id);
    }
    return toast.id;
  }

  /**
   * Merges the changes into the toast. `autoClose` and `hideCloseButton` fall
   * back to their defaults unless the changes name them. An auto-closing
   * toast gets a fresh timer (unless paused); any other loses its timer.
   * An id that is gone (already closed) changes nothing.
   */
  updateToast(id: string, changes: Partial<ToastInput>): void {
    const current = this._toasts().find((t) => t.id === id);
    if (!current) {
      return;
    }
    const merged = { ...current, ...changes };
    const updated = withDefaults(
      {
        ...merged,
        autoClose: changes.autoClose,
        hideCloseButton: changes.hideCloseButton,
      },
      id,
    );
    this._toasts.update((list) => list.map((t) => (t.id === id ? updated : t)));
    this.clearTimer(id);
    if (updated.autoClose && !this.paused.has(id)) {
      this.startTimer(id);
    }
  }

  dismiss(id: string): void {
    const known = this._toasts().some((t) => t.id === id);
    this.clearTimer(id);
    this.paused.delete(id);
    if (!known) {
      return;
    }
    this._toasts.update((list) => list.filter((t) => t.id !== id));
    this._dismissed.next(id);
  }

  /** Closes every toast (the user signed out: nothing of the session stays). */
  dismissAll(): void {
    for (const toast of this._toasts()) {
      this.dismiss(toast.id);
    }
  }

  pauseAutoClose(id: string): void {
    this.paused.add(id);
    this.clearTimer(id);
  }

  resumeAutoClose(id: string): void {
    this.paused.delete(id);
    const toast = this._toasts().find((t) => t.id === id);
    if (toast?.autoClose && !this.timers.has(id)) {
      this.startTimer(id);
    }
  }

  private startTimer(id: string): void {
    this.clearTimer(id);
    this.timers.set(
      id,
      setTimeout(() => {
        this.timers.delete(id);
        this.dismiss(id);
      }, TOAST_AUTO_CLOSE_MS),
    );
  }

  private clearTimer(id: string): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      this.timers.delete(id);
    }
  }
}
