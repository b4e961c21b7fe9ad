import { Signal, WritableSignal, signal, untracked } from '@angular/core';
import { Observable, Subject, defer, startWith } from 'rxjs';

/**
 * State that views read as a signal and flows follow as a stream. The stream
 * gives the current value on subscription and then every value set, at the
 * moment it is set. `toObservable` would not do: it waits for change
 * detection and drops values set in between, and the token, profile and
 * telemetry flows depend on seeing each change at once.
 *
 *     private readonly _user = new SignalState<User | null>(null);
 *     readonly user = this._user.value;
 */
export class SignalState<T> {
  private readonly state: WritableSignal<T>;
  private readonly changes = new Subject<T>();

  readonly value: Signal<T>;
  readonly value$: Observable<T>;

  constructor(initial: T) {
    this.state = signal(initial);
    this.value = this.state.asReadonly();
    this.value$ = defer(() => this.changes.pipe(startWith(untracked(this.state))));
  }

  set(value: T): void {
    this.state.set(value);
    this.changes.next(value);
  }
}
