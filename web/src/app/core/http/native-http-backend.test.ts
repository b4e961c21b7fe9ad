import { HttpClient, HttpContext, HttpErrorResponse, HttpHeaders } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../app.config';
import { AppConfigService } from '../config/app-config.service';
import { HOST } from '../../host/host';
import { AppInsightsService, DependencyRecord, TraceId } from '../telemetry/app-insights.service';
import { FakeHost, SentRequest, TEST_CONFIG, flush, tokenText } from '../../testing/fake-host';
import { SkipAuthentication } from './skip-authentication';

const TRACE: TraceId = {
  header: '00-0123456789abcdef0123456789abcdef-0123456789abcdef-01',
  spanId: '0123456789abcdef',
};
const API = TEST_CONFIG.api.library;
const STORAGE = 'https://storage.example.test/files/a.rfa?sv=2024&se=2030&sig=SECRET';

describe('NativeHttpBackend', () => {
  let host: FakeHost;
  let http: HttpClient;
  let dependencies: DependencyRecord[];
  let trace: TraceId | null;
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    dependencies = [];
    trace = TRACE;
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    const insights = TestBed.inject(AppInsightsService);
    vi.spyOn(insights, 'getTraceId').mockImplementation(() => trace);
    vi.spyOn(insights, 'logDependency').mockImplementation((r) => void dependencies.push(r));
    http = TestBed.inject(HttpClient);
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => consoleError.mockRestore());

  const text = (req: SentRequest) =>
    req.body === null ? null : new TextDecoder().decode(req.body);

  it('sends own headers, then bearer, user agent, content type and traceparent, in that order', async () => {
    host.respond = () => ({ status: 200, body: '{"ok":true}' });

    const body = await firstValueFrom(
      http.get(`${API}/libraries`, {
        params: { page: 2 },
        headers: new HttpHeaders({ 'X-Custom': 'a' }),
      }),
    );

    expect(body).toEqual({ ok: true });
    const [req] = host.requests;
    expect(req.method).toBe('GET');
    expect(req.url).toBe(`${API}/libraries?page=2`);
    expect(req.body).toBeNull();
    expect(req.headers).toEqual([
      ['X-Custom', 'a'],
      ['Authorization', 'Bearer tok-1'],
      ['User-Agent', navigator.userAgent],
      ['Content-Type', 'application/json'],
      ['traceparent', TRACE.header],
    ]);
  });

  it('sends no traceparent before App Insights has a trace', async () => {
    trace = null;
    await firstValueFrom(http.get(`${API}/x`));
    expect(host.requests[0].headers.map(([n]) => n)).not.toContain('traceparent');
  });

  it('sends a null POST body as the JSON text "null" with application/json', async () => {
    await firstValueFrom(http.post(`${API}/libraries`, null));
    expect(text(host.requests[0])).toBe('null');
    expect(host.requests[0].headers).toContainEqual(['Content-Type', 'application/json']);
  });

  it('keeps the request content type once and sends objects as JSON text', async () => {
    await firstValueFrom(
      http.put(
        `${API}/x`,
        { a: 1 },
        { headers: { 'Content-Type': 'application/merge-patch+json' } },
      ),
    );
    const req = host.requests[0];
    expect(text(req)).toBe('{"a":1}');
    expect(req.headers.filter(([n]) => n.toLowerCase() === 'content-type')).toEqual([
      ['Content-Type', 'application/merge-patch+json'],
    ]);
  });

  it('encodes form data as multipart with its own boundary', async () => {
    const form = new FormData();
    form.append('part "1"', 'Wall "A"');
    form.append(
      'file',
      new File([new Uint8Array([0, 1, 255])], 'w.rfa', { type: 'application/x-rfa' }),
    );

    await firstValueFrom(
      http.post(`${API}/upload`, form, { headers: { 'Content-Type': 'multipart/form-data' } }),
    );

    const req = host.requests[0];
    const contentType = req.headers.find(([n]) => n === 'Content-Type')![1];
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(contentType)![1];
    const expected = [
      `--${boundary}\r\nContent-Disposition: form-data; name="part %221%22"\r\n\r\nWall "A"\r\n`,
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="w.rfa"\r\nContent-Type: application/x-rfa\r\n\r\n`,
    ].join('');
    const head = new TextEncoder().encode(expected);
    expect(Array.from(req.body!.subarray(0, head.length))).toEqual(Array.from(head));
    expect(Array.from(req.body!.subarray(head.length, head.length + 3))).toEqual([0, 1, 255]);
    expect(new TextDecoder().decode(req.body!.subarray(head.length + 3))).toBe(
      `\r\n--${boundary}--\r\n`,
    );
  });

  it('yields null for a 204 answer with an empty body', async () => {
    host.respond = () => ({ status: 204, body: '' });
    const res = await firstValueFrom(http.delete(`${API}/x`, { observe: 'response' }));
    expect(res.status).toBe(204);
    expect(res.body).toBeNull();
  });

  it('returns blob bodies byte for byte with the answer content type', async () => {
    host.respond = () => ({
      status: 200,
      headers: [['Content-Type', 'image/png']],
      body: new Uint8Array([137, 80, 78, 71, 0, 200]),
    });
    const blob = await firstValueFrom(http.get(`${API}/img`, { responseType: 'blob' }));
    expect(blob.type).toBe('image/png');
    expect(Array.from(new Uint8Array(await blob.arrayBuffer()))).toEqual([137, 80, 78, 71, 0, 200]);
  });

  it('refuses array buffer responses', async () => {
    host.respond = () => ({ status: 200, body: 'abc' });
    await expect(
      firstValueFrom(http.get(`${API}/bin`, { responseType: 'arraybuffer' })),
    ).rejects.toThrow('ArrayBuffer not supported');
  });

  it('fails a non-2xx answer with the body text and records it', async () => {
    host.respond = () => ({
      status: 404,
      statusText: 'Not Found',
      headers: [['X-Req', '7']],
      body: 'no such library',
    });

    const err = (await firstValueFrom(http.get(`${API}/libraries/9?expand=all`)).catch(
      (e) => e,
    )) as HttpErrorResponse;

    expect(err).toBeInstanceOf(HttpErrorResponse);
    expect([err.status, err.statusText, err.error, err.url, err.headers.get('X-Req')]).toEqual([
      404,
      'Not Found',
      'no such library',
      `${API}/libraries/9?expand=all`,
      '7',
    ]);
    expect(dependencies).toEqual([
      {
        id: TRACE.spanId,
        name: `${API}/libraries/9?expand=all`,
        responseCode: 404,
        success: false,
        type: 'http',
        target: `${API}/libraries/9`,
        properties: { HttpMethod: 'GET', error: 'no such library' },
        startTime: expect.any(Date),
        duration: expect.any(Number),
      },
    ]);
    expect(consoleError).toHaveBeenCalledWith(
      'HTTP error:',
      expect.objectContaining({ status: 404 }),
    );
  });

  it('counts a 3xx answer as a failed request but a successful dependency', async () => {
    host.respond = () => ({ status: 304, body: '' });
    await firstValueFrom(http.get(`${API}/x`)).catch(() => undefined);
    expect(dependencies[0]).toMatchObject({ responseCode: 304, success: true });
  });

  it('gives other origins no bearer token and keeps their query out of telemetry and the console', async () => {
    host.handlers['get_token'] = () => {
      throw 'must not be asked';
    };
    host.respond = () => ({ status: 403, body: 'denied' });

    await firstValueFrom(http.get(STORAGE)).catch(() => undefined);

    expect(host.callsOf('get_token')).toEqual([]);
    expect(host.requests[0].url).toBe(STORAGE);
    expect(host.requests[0].headers.map(([n]) => n)).not.toContain('Authorization');
    expect(dependencies[0]).toMatchObject({
      name: 'https://storage.example.test/files/a.rfa',
      target: 'https://storage.example.test/files/a.rfa',
    });
    expect(JSON.stringify(consoleError.mock.calls)).not.toContain('SECRET');
  });

  it('with SkipAuthentication sends no Authorization and does not ask for a token', async () => {
    delete host.handlers['get_token'];
    await firstValueFrom(
      http.get(`${API}/x`, { context: new HttpContext().set(SkipAuthentication, true) }),
    );
    expect(host.callsOf('get_token')).toEqual([]);
    expect(host.requests[0].headers.map(([n]) => n)).not.toContain('Authorization');
  });

  it('fails before sending when no token can be had', async () => {
    delete host.handlers['get_token'];
    await expect(firstValueFrom(http.get(`${API}/x`))).rejects.toThrow('No token available');
    expect(host.requests).toEqual([]);
  });

  it('gives three parallel requests one token fetch and the same token', async () => {
    let release!: (text: string) => void;
    host.handlers['get_token'] = () => new Promise<string>((r) => (release = r));

    const all = Promise.all([1, 2, 3].map((n) => firstValueFrom(http.get(`${API}/n/${n}`))));
    await flush();
    release(tokenText(3_600_000, 'shared'));
    await all;

    expect(host.callsOf('get_token')).toHaveLength(1);
    expect(host.requests.map((r) => r.headers.find(([n]) => n === 'Authorization')![1])).toEqual([
      'Bearer shared',
      'Bearer shared',
      'Bearer shared',
    ]);
  });

  it('fails without a record when no answer comes', async () => {
    host.respond = () => Promise.reject('error sending request: connection refused');
    const err = (await firstValueFrom(http.get(`${API}/x`)).catch((e) => e)) as HttpErrorResponse;
    expect([err.status, err.error]).toEqual([0, 'error sending request: connection refused']);
    expect(dependencies).toEqual([]);
  });

  it('cancels the host request when the caller unsubscribes in flight', async () => {
    host.respond = () => new Promise(() => undefined);
    const sub = http.get(`${API}/slow`).subscribe();
    await flush();
    expect(host.callsOf('plugin:http|fetch_send')).toHaveLength(1);

    sub.unsubscribe();

    expect(host.callsOf('plugin:http|fetch_cancel')).toEqual([
      { cmd: 'plugin:http|fetch_cancel', args: { rid: 1 } },
    ]);
  });
});
