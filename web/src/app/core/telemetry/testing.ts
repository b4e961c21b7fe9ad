import { HostApi } from '../../host/host';
import { SignalState } from '../signal-state';
import { CurrentUser, CurrentUserSource } from './current-user';

/** A user source the test drives by hand. */
export class FakeUserSource extends CurrentUserSource {
  private readonly state = new SignalState<CurrentUser | null>(null);
  readonly user$ = this.state.value$;
  getUser(): CurrentUser | null {
    return this.state.value();
  }
  signIn(userId: string, countryIso?: string): void {
    this.state.set({ userId, countryIso });
  }
  signOut(): void {
    this.state.set(null);
  }
}

/** A host whose commands answer from a table; unknown commands reject. */
export function fakeHost(answers: Record<string, unknown> = {}): HostApi & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    invoke: <T>(cmd: string) => {
      calls.push(cmd);
      return cmd in answers
        ? Promise.resolve(answers[cmd] as T)
        : Promise.reject(new Error(`no ${cmd}`));
    },
    listen: () => Promise.resolve(() => {}),
    process: { exit: () => Promise.resolve(), relaunch: () => Promise.resolve() },
    updater: { check: () => Promise.resolve(null) },
  } as HostApi & { calls: string[] };
}
