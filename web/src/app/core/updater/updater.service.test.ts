import { TestBed } from '@angular/core/testing';
import { HOST, HostUpdate } from '../../host/host';
import { FakeHost, flush } from '../../testing/fake-host';
import { UPDATE_CHECK_INTERVAL_MS, UpdaterService } from './updater.service';

const release = (version: string, install: () => Promise<void>): HostUpdate => ({
  version,
  currentVersion: '0.8.8',
  downloadAndInstall: install,
});

describe('UpdaterService', () => {
  let host: FakeHost;

  beforeEach(() => {
    vi.useFakeTimers();
    host = new FakeHost();
    host.handlers['plugin:process|restart'] = () => null;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({ providers: [{ provide: HOST, useValue: host.asHost() }] });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('checks at once and every five minutes; a later find replaces the kept one, a failure keeps it', async () => {
    const answers: (() => Promise<HostUpdate | null>)[] = [
      () => Promise.resolve(null),
      () => Promise.resolve(release('0.9.0', async () => undefined)),
      () => Promise.reject('offline'),
      () => Promise.resolve(release('0.9.1', async () => undefined)),
    ];
    let checks = 0;
    host.checkForUpdate = () => answers[checks++]();
    const updater = TestBed.inject(UpdaterService);
    await vi.advanceTimersByTimeAsync(0);
    expect([checks, updater.updateAvailable()]).toEqual([1, null]);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(updater.updateAvailable()?.version).toBe('0.9.0');
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect([checks, updater.updateAvailable()?.version]).toEqual([3, '0.9.0']);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(updater.updateAvailable()?.version).toBe('0.9.1');
  });

  it('installs once, restarts, and after a failed install shows the error and may try again', async () => {
    let installs = 0;
    let finish!: (ok: boolean) => void;
    host.checkForUpdate = () =>
      Promise.resolve(
        release('0.9.0', () => {
          installs++;
          return new Promise<void>(
            (resolve, reject) => (finish = (ok) => (ok ? resolve() : reject('signature mismatch'))),
          );
        }),
      );
    const updater = TestBed.inject(UpdaterService);
    await vi.advanceTimersByTimeAsync(0);

    void updater.update();
    void updater.update(); // a second click while installing does nothing
    expect([installs, updater.state()]).toEqual([1, { step: 'installing' }]);
    finish(false);
    await flush();
    expect(updater.state()).toEqual({ step: 'failed', error: 'signature mismatch' });
    expect(host.callsOf('plugin:process|restart')).toEqual([]);

    void updater.update();
    expect(installs).toBe(2);
    finish(true);
    await flush();
    expect(host.callsOf('plugin:process|restart')).toHaveLength(1);
  });

  it('without a kept update, update() does nothing', async () => {
    const updater = TestBed.inject(UpdaterService);
    await updater.update();
    expect(updater.state()).toEqual({ step: 'idle' });
  });
});
