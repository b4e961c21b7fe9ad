// Test double of the desktop shell (`window.__HOST__`). Kept free of test
// framework globals so that it type-checks with the application sources.
import { AppConfig } from '../core/config/app-config.service';
import { HostApi, HostEvent, HostUpdate } from '../host/host';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

/** One request as the shell's HTTP facility received it. */
export interface SentRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array | null;
}

export interface FakeResponse {
  status: number;
  statusText?: string;
  headers?: [string, string][];
  body?: string | Uint8Array;
}

type Handler = (args: Record<string, unknown>) => unknown;

export const TEST_CONFIG: AppConfig = {
  api: {
    accounts: 'https://accounts.example.test',
    marketplace: 'https://market.example.test',
    telemetry: 'https://telemetry.example.test',
    gateway: 'https://gateway.example.test',
    library: 'https://library.example.test',
    quevant: 'https://quevant.example.test/api',
  },
  web: {
    accounts: 'https://my.example.test',
    marketplace: 'https://shop.example.test',
    businessApp: 'https://business.example.test',
    publishContentApi: 'https://publish.example.test',
    marketing: 'https://www.example.test',
    quevant: 'https://quevant.example.test',
  },
  applicationInsights: { instrumentationKey: 'ikey-test' },
  configCatKey: 'cc-test',
  beta: false,
  allowedUploadFileExtensions: {
    materials: [],
    revitFamilies: [],
    revitProjects: [],
    pdf: [],
    revitTemplates: [],
  },
};

export function tokenText(expiresInMs: number, accessToken = 'tok-1'): string {
  return JSON.stringify({ access_token: accessToken, expiration_time: Date.now() + expiresInMs });
}

/**
 * Commands answer through `handlers` (a missing handler rejects like a command
 * this build lacks). The four HTTP commands are played against `respond`.
 */
export class FakeHost {
  readonly calls: HostCall[] = [];
  readonly requests: SentRequest[] = [];
  readonly handlers: Record<string, Handler> = {};
  private readonly listeners = new Map<string, ((e: HostEvent) => void)[]>();
  private nextRid = 1;
  private readonly pending = new Map<number, SentRequest>();
  private readonly answers = new Map<number, FakeResponse>();

  /** The far side of the HTTP channel; rejecting means no connection. */
  respond: (req: SentRequest) => FakeResponse | Promise<FakeResponse> = () => ({
    status: 200,
    body: '',
  });

  /** What `updater.check()` answers; by default no update. */
  checkForUpdate: () => Promise<HostUpdate | null> = () => Promise.resolve(null);

  readonly updater = { check: () => this.checkForUpdate() };
  readonly process = {
    exit: (code = 0) => this.invoke<void>('plugin:process|exit', { code }),
    relaunch: () => this.invoke<void>('plugin:process|restart', {}),
  };

  constructor() {
    this.handlers['show_app'] = () => null;
    this.handlers['plugin:window|set_focus'] = () => null;
    this.handlers['plugin:http|fetch'] = (args) => {
      const body = args['body'] as string | null;
      const req: SentRequest = {
        method: args['method'] as string,
        url: args['url'] as string,
        headers: args['headers'] as [string, string][],
        body: body === null ? null : Uint8Array.from(atob(body), (c) => c.charCodeAt(0)),
      };
      this.requests.push(req);
      const rid = this.nextRid++;
      this.pending.set(rid, req);
      return rid;
    };
    this.handlers['plugin:http|fetch_send'] = async (args) => {
      const rid = args['rid'] as number;
      const res = await this.respond(this.pending.get(rid)!);
      this.answers.set(rid, res);
      return {
        status: res.status,
        statusText: res.statusText ?? '',
        url: this.pending.get(rid)!.url,
        headers: res.headers ?? [],
        rid,
      };
    };
    this.handlers['plugin:http|fetch_read_body'] = (args) => {
      const body = this.answers.get(args['rid'] as number)?.body ?? '';
      const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
      return { base64: btoa(String.fromCharCode(...bytes)) };
    };
    this.handlers['plugin:http|fetch_cancel'] = () => null;
  }

  readonly invoke = ((cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    if (!handler) {
      return Promise.reject(`${cmd} is not available in this build`);
    }
    try {
      return Promise.resolve(handler(args ?? {}));
    } catch (err) {
      return Promise.reject(err);
    }
  }) as HostApi['invoke'];

  readonly listen = ((event: string, cb: (e: HostEvent) => void) => {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), cb]);
    return Promise.resolve(() =>
      this.listeners.set(
        event,
        (this.listeners.get(event) ?? []).filter((l) => l !== cb),
      ),
    );
  }) as HostApi['listen'];

  /** Delivers an event the way the shell does: from outside any Angular callback. */
  emit(event: string, payload: unknown): void {
    for (const cb of this.listeners.get(event) ?? []) {
      cb({ event, payload });
    }
  }

  callsOf(cmd: string): HostCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  asHost(): HostApi {
    return this as unknown as HostApi;
  }
}

/** Lets pending promise callbacks (several hops of them) run. */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await Promise.resolve();
  }
}
