import { TestBed } from '@angular/core/testing';
import type { ITelemetryItem } from '@microsoft/applicationinsights-web';
import { HOST } from '../../host/host';
import { AppInsightsService, INSIGHTS_CLIENT_FACTORY } from './app-insights.service';
import { fakeHost } from './testing';

const TRACE_ID = '0123456789abcdef0123456789abcdef';

function fakeClient() {
  const initializers: ((item: ITelemetryItem) => boolean | void)[] = [];
  const client = {
    initializers,
    context: { session: {} as Record<string, unknown>, user: {} as Record<string, unknown> },
    loadAppInsights: vi.fn(),
    addTelemetryInitializer: vi.fn((fn) => initializers.push(fn)),
    setAuthenticatedUserContext: vi.fn(),
    clearAuthenticatedUserContext: vi.fn(),
    trackDependencyData: vi.fn(),
    trackException: vi.fn(),
    getTraceCtx: () => ({ getTraceId: () => TRACE_ID }),
  };
  return client;
}

function setUp(factory: (key: string) => Promise<unknown>) {
  TestBed.configureTestingModule({
    providers: [
      { provide: HOST, useValue: fakeHost({ 'plugin:app|version': '0.8.8' }) },
      { provide: INSIGHTS_CLIENT_FACTORY, useValue: vi.fn(factory) },
    ],
  });
  return {
    service: TestBed.inject(AppInsightsService),
    factory: TestBed.inject(INSIGHTS_CLIENT_FACTORY) as ReturnType<typeof vi.fn>,
  };
}

const RECORD = {
  id: 'dep-1',
  name: 'https://x.test/a?b=1',
  responseCode: 200,
  success: true,
  type: 'http',
  target: 'https://x.test/a',
  properties: { HttpMethod: 'GET' },
  startTime: new Date(0),
  duration: 12,
};

describe('AppInsightsService', () => {
  it('stays inert without an instrumentation key', async () => {
    const { service, factory } = setUp(async () => fakeClient());
    await service.start('  ');
    service.setUserId('u1');
    service.logDependency(RECORD);
    service.logException(new Error('x'));
    expect(factory).not.toHaveBeenCalled();
    expect(service.getTraceId()).toBeNull();
    expect(service.getSessionId()).toBeNull();
    expect(service.startNewSession()).toBeNull();
  });

  it('does nothing before the client is loaded, then works once it is', async () => {
    const client = fakeClient();
    let release!: () => void;
    const { service } = setUp(() => new Promise((resolve) => (release = () => resolve(client))));
    const started = service.start('ikey');
    service.logDependency(RECORD);
    expect(service.getTraceId()).toBeNull();
    release();
    await started;

    expect(client.loadAppInsights).toHaveBeenCalledOnce();
    expect(client.trackDependencyData).not.toHaveBeenCalled();
    const trace = service.getTraceId()!;
    expect(trace.spanId).toMatch(/^[0-9a-f]{16}$/);
    expect(trace.header).toBe(`00-${TRACE_ID}-${trace.spanId}-01`);
    expect(service.getTraceId()!.spanId).not.toBe(trace.spanId);
  });

  it('starts a session at load and a new one on each call', async () => {
    const client = fakeClient();
    const { service } = setUp(async () => client);
    await service.start('ikey');
    const first = service.getSessionId();
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const second = service.startNewSession();
    expect(second).not.toBe(first);
    expect(service.getSessionId()).toBe(second);
    expect(client.context.session['id']).toBe(second);
  });

  it('applies a user id set while loading, and clears it on sign-out', async () => {
    const client = fakeClient();
    const { service } = setUp(async () => client);
    const started = service.start('ikey');
    service.setUserId('u1');
    await started;
    expect(client.setAuthenticatedUserContext).toHaveBeenCalledWith('u1', undefined, false);
    expect(client.context.user['id']).toBe('u1');
    service.setUserId('');
    expect(client.clearAuthenticatedUserContext).toHaveBeenCalledOnce();
  });

  it('tags every item, and turns an operation-id property into the operation tags', async () => {
    const client = fakeClient();
    const { service } = setUp(async () => client);
    await service.start('ikey');
    const [initialize] = client.initializers;

    const failure: ITelemetryItem = {
      name: 'dep',
      baseData: { properties: { 'ai.operation.id': 'op-42', error: 'nope' } },
      ext: { trace: { traceID: 'item-trace' } },
    };
    initialize(failure);
    expect(failure.tags).toEqual({
      'ai.operation.parentId': 'item-trace',
      'ai.operation.id': 'op-42',
      'ai.cloud.role': 'marketplace-app-browser',
      'ai.application.ver': '0.8.8',
    });
    expect(failure.baseData!['properties']).toEqual({ error: 'nope' });

    const plain: ITelemetryItem = { name: 'page', baseData: { properties: { a: 1 } } };
    initialize(plain);
    expect(plain.tags).toEqual({
      'ai.cloud.role': 'marketplace-app-browser',
      'ai.application.ver': '0.8.8',
    });
  });

  it('passes dependency records and exceptions on', async () => {
    const client = fakeClient();
    const { service } = setUp(async () => client);
    await service.start('ikey');
    service.logDependency(RECORD);
    service.logException('plain text');
    expect(client.trackDependencyData).toHaveBeenCalledWith(RECORD);
    const { exception } = client.trackException.mock.calls[0][0];
    expect(exception).toBeInstanceOf(Error);
    expect(exception.message).toBe('plain text');
  });

  it('survives a client that cannot be loaded', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { service } = setUp(async () => {
      throw new Error('chunk failed');
    });
    await expect(service.start('ikey')).resolves.toBeUndefined();
    expect(service.getTraceId()).toBeNull();
    errors.mockRestore();
  });
});

describe('the real SDK, offline', () => {
  it('loads on demand, gives trace ids and fetches no remote configuration', async () => {
    const requested: string[] = [];
    const open = vi.spyOn(XMLHttpRequest.prototype, 'open').mockImplementation(function (
      _m: string,
      url: string | URL,
    ) {
      requested.push(String(url));
    });
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(() => {});
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (url) => {
      requested.push(String(url));
      throw new TypeError('offline');
    });
    try {
      TestBed.configureTestingModule({
        providers: [{ provide: HOST, useValue: fakeHost({ 'plugin:app|version': '0.8.8' }) }],
      });
      const service = TestBed.inject(AppInsightsService);
      await service.start('00000000-0000-0000-0000-000000000001');
      expect(service.getTraceId()?.header).toMatch(/^00-[0-9a-f]{32}-[0-9a-f]{16}-01$/);
      service.logException(new Error('offline test'));
      expect(requested.filter((url) => url.includes('.cfg.json'))).toEqual([]);
    } finally {
      open.mockRestore();
      send.mockRestore();
      fetchSpy.mockRestore();
    }
    // The first import of the real SDK is slow on a busy two-core machine.
  }, 30000);
});
