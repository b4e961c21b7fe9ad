import { Injectable, InjectionToken, inject } from '@angular/core';
import type { ApplicationInsights, ITelemetryItem } from '@microsoft/applicationinsights-web';
import { HOST } from '../../host/host';

/** W3C trace context for one outgoing request. */
export interface TraceId {
  /** "00-" + 32-hex trace id + "-" + 16-hex span id + "-01" */
  header: string;
  spanId: string;
}

/** One dependency record (a command call or an HTTP request). */
export interface DependencyRecord {
  id: string;
  name: string;
  responseCode: number;
  success: boolean;
  type: string;
  target: string;
  properties: Record<string, unknown>;
  startTime: Date;
  duration: number;
}

/** Callers put this property on a record to make it the item's operation id. */
export const OPERATION_ID_PROPERTY = 'ai.operation.id';
export const CLOUD_ROLE = 'marketplace-app-browser';

/** The slice of the SDK this service drives; tests substitute a fake. */
export type InsightsClient = Pick<
  ApplicationInsights,
  | 'loadAppInsights'
  | 'addTelemetryInitializer'
  | 'setAuthenticatedUserContext'
  | 'clearAuthenticatedUserContext'
  | 'trackDependencyData'
  | 'trackException'
  | 'getTraceCtx'
  | 'context'
>;

export type InsightsClientFactory = (instrumentationKey: string) => Promise<InsightsClient>;

/**
 * The SDK is imported on demand so that it stays out of the initial bundle.
 * Ajax and fetch tracking are off (the HTTP channel reports its own
 * dependencies), and the SDK's remote configuration download is blocked so
 * that nothing is fetched besides the telemetry itself. Route changes are
 * recorded as page views by the SDK's history tracking.
 */
export const loadInsightsClient: InsightsClientFactory = async (instrumentationKey) => {
  const { ApplicationInsights } = await import('@microsoft/applicationinsights-web');
  return new ApplicationInsights({
    config: {
      instrumentationKey,
      disableAjaxTracking: true,
      disableFetchTracking: true,
      enableAutoRouteTracking: true,
      extensionConfig: {
        AppInsightsCfgSyncPlugin: { blkCdnCfg: true, cfgUrl: '' },
      },
    },
  });
};

/** How the client is made; tests provide a fake instead of the SDK. */
export const INSIGHTS_CLIENT_FACTORY = new InjectionToken<InsightsClientFactory>(
  'INSIGHTS_CLIENT_FACTORY',
  {
    providedIn: 'root',
    factory: () => loadInsightsClient,
  },
);

function randomHex(bytes: number): string {
  const buf = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(buf, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The Application Insights client of the page. Until it is started (and
 * whenever it is not loaded) every method is a no-op and getTraceId() is
 * null, so no caller ever waits on telemetry.
 */
@Injectable({ providedIn: 'root' })
export class AppInsightsService {
  private readonly host = inject(HOST);

  private readonly createClient = inject(INSIGHTS_CLIENT_FACTORY);

  private client: InsightsClient | null = null;
  private loading: Promise<void> | null = null;
  private sessionId: string | null = null;
  private appVersion = '';
  /** Kept so that a user set while the SDK is still loading is not lost. */
  private userId: string | null = null;

  /**
   * Loads the SDK and starts a session. Without a key nothing is loaded and
   * the service stays inert. Never rejects: a failure to load only means no
   * telemetry. The returned promise settles when the client is ready.
   */
  start(instrumentationKey: string): Promise<void> {
    if (!instrumentationKey?.trim()) {
      return Promise.resolve();
    }
    this.loading ??= this.load(instrumentationKey.trim()).catch((err) => {
      console.error('Application Insights could not be started:', err);
    });
    return this.loading;
  }

  private async load(instrumentationKey: string): Promise<void> {
    const [client, version] = await Promise.all([
      this.createClient(instrumentationKey),
      this.host.invoke<string>('plugin:app|version').catch(() => ''),
    ]);
    this.appVersion = version ?? '';
    client.loadAppInsights();
    client.addTelemetryInitializer((item) => this.initializeItem(item));
    this.client = client;
    if (this.userId !== null) {
      this.setUserId(this.userId);
    }
    this.startNewSession();
  }

  private initializeItem(item: ITelemetryItem): void {
    const tags = (item.tags ??= {}) as Record<string, string>;
    const properties = item.baseData?.['properties'] as Record<string, unknown> | undefined;
    const operationId = properties?.[OPERATION_ID_PROPERTY];
    if (properties && operationId !== undefined) {
      const traceId = item.ext?.['trace']?.traceID ?? this.client?.getTraceCtx()?.getTraceId();
      if (traceId) {
        tags['ai.operation.parentId'] = traceId;
      }
      tags['ai.operation.id'] = String(operationId);
      delete properties[OPERATION_ID_PROPERTY];
    }
    tags['ai.cloud.role'] = CLOUD_ROLE;
    tags['ai.application.ver'] = this.appVersion;
  }

  /** A fresh session id for the telemetry that follows; null while not loaded. */
  startNewSession(): string | null {
    if (!this.client) {
      return null;
    }
    const id = crypto.randomUUID();
    const now = Date.now();
    const session = this.client.context.session;
    session.id = id;
    session.acquisitionDate = now;
    session.renewalDate = now;
    this.sessionId = id;
    return id;
  }

  getSessionId(): string | null {
    return this.client ? this.sessionId : null;
  }

  /** The signed-in user's id, or "" when signed out. */
  setUserId(userId: string): void {
    this.userId = userId;
    if (!this.client) {
      return;
    }
    const client = this.client;
    if (userId) {
      client.setAuthenticatedUserContext(userId, undefined, false);
      client.context.user.id = userId;
    } else {
      client.clearAuthenticatedUserContext();
    }
  }

  /** Null until the client is loaded, so no traceparent is sent before then. */
  getTraceId(): TraceId | null {
    const traceId = this.client?.getTraceCtx()?.getTraceId();
    if (!traceId) {
      return null;
    }
    const spanId = randomHex(8);
    return { header: `00-${traceId}-${spanId}-01`, spanId };
  }

  logDependency(record: DependencyRecord): void {
    const client = this.client;
    if (!client) {
      return;
    }
    client.trackDependencyData({
      id: record.id,
      name: record.name,
      responseCode: record.responseCode,
      success: record.success,
      type: record.type,
      target: record.target,
      properties: record.properties,
      startTime: record.startTime,
      duration: record.duration,
    });
  }

  logException(error: unknown): void {
    const client = this.client;
    if (!client) {
      return;
    }
    const exception = error instanceof Error ? error : new Error(String(error));
    client.trackException({ exception });
  }
}
