import { SignalState } from './signal-state';

describe('SignalState', () => {
  it('gives the stream every value at the moment it is set, and the signal the last', () => {
    const state = new SignalState<string | null>(null);
    const seen: (string | null)[] = [];
    const sub = state.value$.subscribe((v) => seen.push(v));

    // A sign-out and a sign-in in one go must both reach the stream.
    state.set('u1');
    state.set(null);
    state.set('u1');
    expect(seen).toEqual([null, 'u1', null, 'u1']);
    expect(state.value()).toBe('u1');

    sub.unsubscribe();
    const late: (string | null)[] = [];
    state.value$.subscribe((v) => late.push(v));
    expect(late).toEqual(['u1']);
  });
});
