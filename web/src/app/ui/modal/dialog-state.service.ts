import { Injectable, signal } from '@angular/core';

/**
 * Whether a modal dialog is shown. The frame hides its own toast stack and
 * title bar behind a dialog's backdrop while one is open; the dialog shows
 * its own copies above the backdrop.
 */
@Injectable({ providedIn: 'root' })
export class DialogStateService {
  private readonly _open = signal(false);
  private element: HTMLElement | null = null;

  readonly open = this._open.asReadonly();

  /** The dialog element that is showing, while one is. */
  get openDialog(): HTMLElement | null {
    return this.element;
  }

  setOpen(element: HTMLElement): void {
    this.element = element;
    this._open.set(true);
  }

  setClose(): void {
    this.element = null;
    this._open.set(false);
  }
}
