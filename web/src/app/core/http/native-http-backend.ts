import {
  HttpBackend,
  HttpErrorResponse,
  HttpEvent,
  HttpHeaders,
  HttpRequest,
  HttpResponse,
} from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, defer, of, switchMap, take } from 'rxjs';
import { AuthService } from '../auth/auth.service';
import { AppConfigService } from '../config/app-config.service';
import { HOST } from '../../host/host';
import { AppInsightsService, TraceId } from '../telemetry/app-insights.service';
import { uuidV4 } from '../uuid';
import { base64ToBytes, bytesToBase64 } from './base64';
import { encodeMultipart } from './multipart';
import { withoutQuery } from './redact';
import { SkipAuthentication } from './skip-authentication';

type HeaderList = [string, string][];

interface FetchSendResponse {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderList;
  rid: number;
}

const BODY_METHODS = new Set(['POST', 'PUT', 'PATCH']);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function isBinary(body: unknown): body is Blob | ArrayBuffer | ArrayBufferView {
  return body instanceof Blob || body instanceof ArrayBuffer || ArrayBuffer.isView(body);
}

async function binaryBytes(body: Blob | ArrayBuffer | ArrayBufferView): Promise<Uint8Array> {
  if (body instanceof Blob) {
    return new Uint8Array(await body.arrayBuffer());
  }
  if (body instanceof ArrayBuffer) {
    return new Uint8Array(body);
  }
  return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
}

function formEntries(body: unknown): [string, string | Blob][] {
  if (body instanceof FormData) {
    return [...body.entries()];
  }
  if (typeof body === 'object' && body !== null) {
    return Object.entries(body).map(([k, v]): [string, string | Blob] => [
      k,
      v instanceof Blob ? v : String(v),
    ]);
  }
  return [];
}

/**
 * The HTTP client's back end: every request of the page goes through the
 * desktop shell's HTTP facility, with the bearer token for the program's own
 * APIs, a trace header and one telemetry dependency record per answer.
 *
 * The bearer token goes only to the origins of the configured APIs; any other
 * address (signed storage addresses, preview files) gets no Authorization
 * header and never waits for a token.
 */
@Injectable({ providedIn: 'root' })
export class NativeHttpBackend implements HttpBackend {
  private readonly host = inject(HOST);
  private readonly auth = inject(AuthService);
  private readonly config = inject(AppConfigService);
  private readonly insights = inject(AppInsightsService);

  handle(req: HttpRequest<unknown>): Observable<HttpEvent<unknown>> {
    return defer(() => {
      const trace = this.insights.getTraceId();
      const apiAddress = this.isApiAddress(req.urlWithParams);
      const token$: Observable<string | null> =
        apiAddress && !req.context.get(SkipAuthentication)
          ? this.auth.getToken$().pipe(take(1))
          : of(null);
      return token$.pipe(switchMap((token) => this.send(req, token, trace, apiAddress)));
    });
  }

  /** Whether the address belongs to one of the program's own APIs (by origin). */
  isApiAddress(url: string): boolean {
    const api = this.config.appConfig?.api;
    if (!api) {
      return false;
    }
    const origin = originOf(url);
    return origin !== null && Object.values(api).some((base) => originOf(base) === origin);
  }

  private send(
    req: HttpRequest<unknown>,
    token: string | null,
    trace: TraceId | null,
    apiAddress: boolean,
  ): Observable<HttpEvent<unknown>> {
    return new Observable<HttpEvent<unknown>>((observer) => {
      let rid: number | null = null;
      let settled = false;
      let unsubscribed = false;
      const url = req.urlWithParams;

      const cancel = (id: number) =>
        this.host.invoke('plugin:http|fetch_cancel', { rid: id }).catch(() => undefined);

      const fail = (err: unknown) => {
        settled = true;
        observer.error(err);
      };

      const run = async () => {
        const { headers, body } = await this.encode(req, token, trace);
        const startTime = new Date();
        try {
          rid = await this.host.invoke<number>('plugin:http|fetch', {
            method: req.method,
            url,
            headers,
            body: body === null ? null : bytesToBase64(body),
          });
          if (unsubscribed) {
            void cancel(rid);
            return;
          }
          const res = await this.host.invoke<FetchSendResponse>('plugin:http|fetch_send', { rid });
          rid = res.rid;
          if (unsubscribed) {
            return;
          }
          const { base64 } = await this.host.invoke<{ base64: string }>(
            'plugin:http|fetch_read_body',
            {
              rid: res.rid,
            },
          );
          rid = null; // reading the body released it
          if (unsubscribed) {
            return;
          }
          this.answer(
            req,
            res,
            base64ToBytes(base64),
            { trace, apiAddress, startTime },
            observer,
            fail,
          );
        } catch (err) {
          // No answer (refused, no connection, cancelled): nothing to record.
          fail(
            new HttpErrorResponse({
              error:
                typeof err === 'string' ? err : err instanceof Error ? err.message : String(err),
              status: 0,
              statusText: 'Unknown Error',
              url,
            }),
          );
        }
      };
      run().catch(fail);

      return () => {
        unsubscribed = true;
        if (!settled && rid !== null) {
          void cancel(rid);
        }
      };
    });
  }

  private answer(
    req: HttpRequest<unknown>,
    res: FetchSendResponse,
    bytes: Uint8Array<ArrayBuffer>,
    record: { trace: TraceId | null; apiAddress: boolean; startTime: Date },
    observer: { next(e: HttpEvent<unknown>): void; complete(): void },
    fail: (err: unknown) => void,
  ): void {
    const headers = res.headers.reduce(
      (h, [name, value]) => h.append(name, value),
      new HttpHeaders(),
    );
    const url = res.url || req.urlWithParams;
    const { status, statusText } = res;
    const ok = status >= 200 && status < 300;
    const text = ok && req.responseType === 'blob' ? '' : decoder.decode(bytes);

    const address = req.urlWithParams;
    this.insights.logDependency({
      id: record.trace?.spanId ?? uuidV4(),
      name: record.apiAddress ? address : withoutQuery(address),
      responseCode: status,
      success: status >= 200 && status < 400,
      type: 'http',
      target: withoutQuery(address),
      properties: ok ? { HttpMethod: req.method } : { HttpMethod: req.method, error: text },
      startTime: record.startTime,
      duration: Date.now() - record.startTime.getTime(),
    });

    if (!ok) {
      const error = new HttpErrorResponse({ error: text, headers, status, statusText, url });
      console.error('HTTP error:', { status, statusText, url: withoutQuery(url), error: text });
      fail(error);
      return;
    }

    let body: unknown;
    switch (req.responseType) {
      case 'blob':
        body = new Blob([bytes], { type: headers.get('Content-Type') ?? '' });
        break;
      case 'arraybuffer':
        fail(new Error('ArrayBuffer not supported'));
        return;
      case 'text':
        body = text;
        break;
      default:
        try {
          body = text === '' ? null : JSON.parse(text);
        } catch (parseError) {
          fail(
            new HttpErrorResponse({
              error: { error: parseError, text },
              headers,
              status,
              statusText,
              url,
            }),
          );
          return;
        }
    }
    observer.next(new HttpResponse({ body, headers, status, statusText, url }));
    observer.complete();
  }

  /** The header list in its fixed order, and the body bytes (null: none). */
  private async encode(
    req: HttpRequest<unknown>,
    token: string | null,
    trace: TraceId | null,
  ): Promise<{ headers: HeaderList; body: Uint8Array | null }> {
    let contentType = req.headers.get('Content-Type') ?? 'application/json';
    let body: Uint8Array | null = null;
    if (BODY_METHODS.has(req.method)) {
      if (req.body instanceof FormData || contentType === 'multipart/form-data') {
        const multipart = await encodeMultipart(formEntries(req.body));
        contentType = multipart.contentType;
        body = multipart.bytes;
      } else if (isBinary(req.body)) {
        body = await binaryBytes(req.body);
      } else {
        body = encoder.encode(JSON.stringify(req.body ?? null));
      }
    }

    // Headers set below replace the request's own of the same name.
    const replaced = new Set(['content-type', 'user-agent', 'traceparent']);
    if (token !== null) {
      replaced.add('authorization');
    }
    const headers: HeaderList = [];
    for (const name of req.headers.keys()) {
      if (!replaced.has(name.toLowerCase())) {
        for (const value of req.headers.getAll(name) ?? []) {
          headers.push([name, value]);
        }
      }
    }
    if (token !== null) {
      headers.push(['Authorization', 'Bearer ' + token]);
    }
    headers.push(['User-Agent', navigator.userAgent]);
    headers.push(['Content-Type', contentType]);
    if (trace) {
      headers.push(['traceparent', trace.header]);
    }
    return { headers, body };
  }
}

function originOf(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.origin : null;
  } catch {
    return null;
  }
}
