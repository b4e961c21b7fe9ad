import { InjectionToken } from '@angular/core';

/** An event the desktop shell delivers to `listen` callbacks. */
export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

/** What `updater.check()` resolves to when a newer release is published. */
export interface HostUpdate {
  version: string;
  currentVersion: string;
  notes?: string;
  date?: string;
  downloadAndInstall(): Promise<void>;
}

/**
 * The object the desktop shell injects as `window.__HOST__` before any page
 * script runs. `invoke` takes one of the host's own commands ("get_app_config",
 * "show_app", ...) or a plugin command written "plugin:<namespace>|<command>".
 */
export interface HostApi {
  invoke<T = unknown>(cmd: string, args?: object): Promise<T>;
  listen<T = unknown>(event: string, cb: (e: HostEvent<T>) => void): Promise<() => void>;
  process: {
    exit(code?: number): Promise<void>;
    relaunch(): Promise<void>;
  };
  updater: {
    check(): Promise<HostUpdate | null>;
  };
}

declare global {
  interface Window {
    __HOST__?: HostApi;
  }
}

/**
 * The single way into the desktop shell. Everything asks for this token
 * instead of reading `window.__HOST__`, so tests can provide a fake.
 */
export const HOST = new InjectionToken<HostApi>('HOST', {
  providedIn: 'root',
  factory: () => {
    const host = window.__HOST__;
    if (!host) {
      // Opened outside the desktop shell (e.g. `ng serve` in a browser).
      throw new Error('window.__HOST__ is missing: this page must run inside the desktop shell');
    }
    return host;
  },
});
