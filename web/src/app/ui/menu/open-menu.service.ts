import { Injectable, signal } from '@angular/core';

/** Which menu is open: at most one in the whole application. */
@Injectable({ providedIn: 'root' })
export class OpenMenuService {
  private readonly _current = signal<object | null>(null);

  readonly current = this._current.asReadonly();

  /** Opens the owner's menu, which closes any other. */
  open(owner: object): void {
    this._current.set(owner);
  }

  /** Closes the owner's menu; another owner's open menu stays. */
  close(owner: object): void {
    if (this._current() === owner) {
      this._current.set(null);
    }
  }
}
