import type { HostApi } from './host/host';

/**
 * When the application cannot start (for instance the host does not answer
 * with its configuration), the window would otherwise stay hidden behind the
 * splash for good. Say so in plain text and ask the host to show the window,
 * so the user sees what happened and can close it.
 */
export function showStartFailure(doc: Document, host: HostApi | undefined): void {
  const box = doc.createElement('div');
  box.setAttribute('role', 'alert');
  box.className = 'start-failure';
  box.style.cssText =
    'position:fixed;inset:0;display:flex;align-items:center;justify-content:center;' +
    'background:#111;color:#fff;font:16px sans-serif;padding:2rem;text-align:center';
  box.textContent = 'Design App could not start. Please close it and try again.';
  doc.body.replaceChildren(box);
  host?.invoke('show_app').catch(() => undefined);
}
