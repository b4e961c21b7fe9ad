import { readFileSync } from 'node:fs';
import type { HostApi } from '../app/host/host';

// The splash and updater pages are plain files copied into the build; load
// one into the test document and run its inline scripts against a fake host.
function loadPage(name: string, host: Partial<HostApi> | undefined): void {
  const html = readFileSync(`public/assets/static/${name}`, 'utf8');
  const page = new DOMParser().parseFromString(html, 'text/html');
  window.__HOST__ = host as HostApi | undefined;
  document.body.innerHTML = page.body.innerHTML;
  for (const script of Array.from(page.querySelectorAll('script'))) {
    new Function(script.textContent ?? '')();
  }
}

function byId(id: string): HTMLElement {
  const el = document.getElementById(id);
  if (!el) throw new Error(`#${id} is missing`);
  return el;
}

let pageErrors: unknown[];
const onError = (e: ErrorEvent) => pageErrors.push(e.error);

beforeEach(() => {
  pageErrors = [];
  window.addEventListener('error', onError);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  window.removeEventListener('error', onError);
  delete window.__HOST__;
  vi.restoreAllMocks();
});

describe.each(['splash.html', 'updater.html'])('%s top bar', (page) => {
  it('is a drag region whose close button ends the process', () => {
    const exit = vi.fn().mockResolvedValue(undefined);
    loadPage(page, { process: { exit, relaunch: vi.fn() } });

    const close = byId('close');
    expect(close.closest('[data-host-drag-region]')).not.toBeNull();
    expect(close.hasAttribute('data-host-drag-region')).toBe(false);
    close.click();

    expect(exit).toHaveBeenCalledTimes(1);
  });

  it('ignores the close button when opened outside the shell', () => {
    loadPage(page, undefined);

    byId('close').click();

    expect(pageErrors).toEqual([]);
  });
});

describe('updater.html', () => {
  const failed = 'Update failed. Please try again.';

  function fakeHost(opts: {
    update?: 'none' | 'ok' | 'fails';
    check?: 'fails';
    relaunch?: 'fails';
  }) {
    const downloadAndInstall = vi.fn(() =>
      opts.update === 'fails' ? Promise.reject(new Error('bad signature')) : Promise.resolve(),
    );
    const check = vi.fn(() =>
      opts.check === 'fails'
        ? Promise.reject(new Error('offline'))
        : Promise.resolve(
            opts.update === 'none'
              ? null
              : { version: '2.0.0', currentVersion: '1.0.0', downloadAndInstall },
          ),
    );
    const relaunch = vi.fn(() =>
      opts.relaunch === 'fails' ? Promise.reject(new Error('cannot restart')) : Promise.resolve(),
    );
    return {
      host: { updater: { check }, process: { exit: vi.fn(), relaunch } },
      check,
      downloadAndInstall,
      relaunch,
    };
  }

  it('shows progress, then installs the update and relaunches', async () => {
    const { host, downloadAndInstall, relaunch } = fakeHost({ update: 'ok' });
    loadPage('updater.html', host);

    byId('update').click();

    expect(byId('update').hidden).toBe(true);
    expect(byId('spinner').hidden).toBe(false);
    expect(byId('status').textContent).toBe('Initializing update, please wait...');
    await vi.waitFor(() => expect(relaunch).toHaveBeenCalledTimes(1));
    expect(downloadAndInstall.mock.invocationCallOrder[0]).toBeLessThan(
      relaunch.mock.invocationCallOrder[0],
    );
    expect(byId('status').textContent).not.toBe(failed);
  });

  it.each([
    ['no update is offered', { update: 'none' as const }],
    ['the check fails', { check: 'fails' as const }],
    ['the download or install fails', { update: 'fails' as const }],
    ['the relaunch fails', { update: 'ok' as const, relaunch: 'fails' as const }],
  ])('offers a retry when %s', async (_, opts) => {
    const { host, check } = fakeHost(opts);
    loadPage('updater.html', host);

    byId('update').click();

    await vi.waitFor(() => expect(byId('status').textContent).toBe(failed));
    expect(byId('spinner').hidden).toBe(true);
    expect(byId('update').hidden).toBe(false);
    byId('update').click();
    await vi.waitFor(() => expect(check).toHaveBeenCalledTimes(2));
  });

  it('reports a failure instead of throwing when opened outside the shell', () => {
    loadPage('updater.html', undefined);

    byId('update').click();

    expect(byId('status').textContent).toBe(failed);
    expect(byId('update').hidden).toBe(false);
    expect(pageErrors).toEqual([]);
  });
});
