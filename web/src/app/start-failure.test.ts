import { describe, expect, it, vi } from 'vitest';
import { showStartFailure } from './start-failure';
import type { HostApi } from './host/host';

describe('showStartFailure', () => {
  it('replaces the page with a plain message and asks the host to show the window', async () => {
    document.body.innerHTML = '<app-root></app-root>';
    const invoke = vi.fn().mockResolvedValue(null);
    showStartFailure(document, { invoke } as unknown as HostApi);
    expect(document.querySelector('app-root')).toBeNull();
    expect(document.body.textContent).toContain('could not start');
    expect(invoke).toHaveBeenCalledWith('show_app');
  });

  it('survives a host that rejects or is missing', async () => {
    const invoke = vi.fn().mockRejectedValue('no');
    expect(() => showStartFailure(document, { invoke } as unknown as HostApi)).not.toThrow();
    expect(() => showStartFailure(document, undefined)).not.toThrow();
  });
});
