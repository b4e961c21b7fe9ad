// Test support: the real HTTP channel over a fake desktop shell whose far
// side the test answers request by request.
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { EnvironmentProviders, Provider } from '@angular/core';
import { provideRouter, Routes } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { NativeHttpBackend } from '../core/http/native-http-backend';
import { HOST } from '../host/host';
import { FakeHost, FakeResponse, SentRequest, tokenText } from './fake-host';

/** A request the far side has not answered yet. */
export interface PendingRequest {
  req: SentRequest;
  url: URL;
  rid: number;
  answer(res: FakeResponse): void;
}

/** Every request waits until the test answers it (or `auto` does). */
export class ScriptedFarSide {
  readonly host = new FakeHost();
  readonly pending: PendingRequest[] = [];
  /** Answers requests at once when it returns a response. */
  auto: (url: URL, req: SentRequest) => FakeResponse | undefined = () => undefined;
  private rids: number[] = [];

  constructor() {
    this.host.handlers['get_token'] = () => tokenText(3_600_000);
    const fetch = this.host.handlers['plugin:http|fetch'];
    this.host.handlers['plugin:http|fetch'] = (args) => {
      const rid = fetch(args) as number;
      this.rids.push(rid);
      return rid;
    };
    let index = 0;
    this.host.respond = (req) => {
      const rid = this.rids[index++];
      const url = new URL(req.url);
      const now = this.auto(url, req);
      if (now) return now;
      return new Promise<FakeResponse>((resolve) =>
        this.pending.push({ req, url, rid, answer: resolve }),
      );
    };
  }

  /** The oldest unanswered request whose path ends with `path`; fails when none. */
  take(path: string, query: Record<string, string> = {}): PendingRequest {
    const i = this.pending.findIndex(
      (p) =>
        p.url.pathname.endsWith(path) &&
        Object.entries(query).every(([k, v]) => p.url.searchParams.get(k) === v),
    );
    if (i < 0) {
      throw new Error(
        `no pending ${path} ${JSON.stringify(query)}; pending: ${this.pending.map((p) => p.req.url).join(', ')}`,
      );
    }
    return this.pending.splice(i, 1)[0];
  }

  cancelledRids(): number[] {
    return this.host.callsOf('plugin:http|fetch_cancel').map((c) => c.args?.['rid'] as number);
  }
}

export const json = (body: unknown, status = 200): FakeResponse => ({
  status,
  body: JSON.stringify(body),
});

/**
 * The providers of a service test over the real HTTP channel and `farSide`;
 * `routes` are the pages the services under test may navigate to.
 */
export function farSideTestProviders(
  farSide: ScriptedFarSide,
  routes: Routes = [],
): (Provider | EnvironmentProviders)[] {
  return [
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({ lang: 'en', fallbackLang: 'en' }),
    provideRouter(routes),
    { provide: HOST, useValue: farSide.host.asHost() },
  ];
}
