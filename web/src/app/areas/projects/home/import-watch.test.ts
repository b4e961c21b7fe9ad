import { Observable, Subject, of, throwError } from 'rxjs';
import { ImportWatchTiming, WatchEvent, watchImport } from './import-watch';

const TIMING: ImportWatchTiming = { everyMs: 15_000, tries: 3, backoffMs: 2_000, requestLimitMs: 20_000 };

/** Runs a watch whose requests are answered by `answers` in turn, and records what it reports. */
function start(answers: (() => Observable<{ status: string }>)[]) {
  const asked: number[] = [];
  const events: WatchEvent[] = [];
  let ended = false;
  let n = 0;
  const t0 = Date.now();
  const sub = watchImport(() => {
    asked.push(Date.now() - t0);
    return (answers[n++] ?? answers.at(-1)!)();
  }, TIMING).subscribe({ next: (e) => events.push(e), complete: () => (ended = true) });
  return { asked, events, ended: () => ended, sub };
}

const status = (s: string) => () => of({ status: s });
const fails = () => throwError(() => new Error('500'));
const stalls = () => new Subject<{ status: string }>();

describe('watchImport', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it('asks first after 15 s, then every 15 s, and ends after DONE', () => {
    const w = start([status('QUEUED'), status('PROJECT_IMPORT'), status('DONE')]);
    vi.advanceTimersByTime(14_999);
    expect(w.asked).toEqual([]);
    vi.advanceTimersByTime(60_000);
    expect(w.asked).toEqual([15_000, 30_000, 45_000]);
    expect(w.events.map((e) => (e.kind === 'status' ? e.status : e.kind))).toEqual([
      'QUEUED',
      'PROJECT_IMPORT',
      'DONE',
    ]);
    expect(w.ended()).toBe(true);
  });

  it.each(['ERROR', 'CLIENT_UPLOAD', 'SOMETHING_NEW'])('ends after %s', (last) => {
    const w = start([status(last)]);
    vi.advanceTimersByTime(100_000);
    expect(w.asked).toEqual([15_000]);
    expect(w.ended()).toBe(true);
  });

  it('retries a failed request after 2 s and 4 s and goes on when a retry answers', () => {
    const w = start([fails, fails, status('QUEUED'), status('DONE')]);
    vi.advanceTimersByTime(15_000 + 6_000);
    expect(w.asked).toEqual([15_000, 17_000, 21_000]);
    expect(w.events).toEqual([{ kind: 'status', status: 'QUEUED' }]);
    vi.advanceTimersByTime(9_000);
    expect(w.asked.at(-1)).toBe(30_000);
    expect(w.ended()).toBe(true);
  });

  it('gives up after three failed tries and says the status could not be read', () => {
    const w = start([fails]);
    vi.advanceTimersByTime(200_000);
    expect(w.asked).toEqual([15_000, 17_000, 21_000]);
    expect(w.events).toEqual([{ kind: 'unreadable' }]);
    expect(w.ended()).toBe(true);
  });

  it('counts a request that never answers as failed', () => {
    const w = start([stalls]);
    vi.advanceTimersByTime(15_000 + 3 * 20_000 + 6_000);
    expect(w.asked).toEqual([15_000, 37_000, 61_000]);
    expect(w.events).toEqual([{ kind: 'unreadable' }]);
    expect(w.ended()).toBe(true);
  });

  it('stops asking when unsubscribed', () => {
    const w = start([status('QUEUED')]);
    vi.advanceTimersByTime(15_000);
    w.sub.unsubscribe();
    vi.advanceTimersByTime(100_000);
    expect(w.asked).toEqual([15_000]);
  });
});
