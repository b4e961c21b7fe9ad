import { Injectable, signal } from '@angular/core';
import { uuidV4 } from '../uuid';

export type ToastType = 'success' | 'warning' | 'alert' | 'info' | 'loading';

export interface ToastInput {
  title: string;
  body?: string;
  type: ToastType;
}

export interface Toast extends ToastInput {
  id: string;
}

/** How long a toast stays before it closes by itself. */
export const TOAST_AUTO_CLOSE_MS = 5000;

/**
 * The stack of toasts at the bottom right. Titles and bodies are plain text:
 * the stack renders them through bindings, never as markup.
 */
@Injectable({ providedIn: 'root' })
export class ToasterService {
  private readonly _toasts = signal<readonly Toast[]>([]);
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();

  /** Oldest first. */
  readonly toasts = this._toasts.asReadonly();

  showToast(input: ToastInput): string {
    const toast: Toast = { ...input, id: uuidV4() };
    this._toasts.update((list) => [...list, toast]);
    if (toast.type !== 'loading') {
      this.timers.set(
        toast.id,
        setTimeout(() => this.dismiss(toast.id), TOAST_AUTO_CLOSE_MS),
      );
    }
    return toast.id;
  }

  dismiss(id: string): void {
    clearTimeout(this.timers.get(id));
    this.timers.delete(id);
    this._toasts.update((list) => list.filter((t) => t.id !== id));
  }
}
