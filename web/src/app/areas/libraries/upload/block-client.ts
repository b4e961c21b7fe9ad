// Writes block blobs through a SAS address with fetch: Put Blob for small
// files, Put Block and Put Block List for large ones. It reads no more of an
// answer than its status and, for a refusal, the service's error code.
//
// The address carries its own authorisation, so it never goes into an error
// text or a log line: errors name the operation, the status and the code.
import { blockId, planUpload } from './block-plan';

const SERVICE_VERSION = '2023-11-03';
const BLOCKS_IN_FLIGHT = 4;
/** A request that has not been answered by then is given up. */
const DEFAULT_TIMEOUT_MS = 10 * 60 * 1000;
/** Answers the service means to be tried again, and the pauses before each try. */
const RETRIED_STATUSES = new Set([408, 500, 502, 503, 504]);
const RETRY_DELAYS_MS = [500, 2000];

export type BlobOperation = 'Put Blob' | 'Put Block' | 'Put Block List';

/** Why a write failed. `status` and `code` are null when no answer came. */
export class BlobWriteError extends Error {
  constructor(
    readonly operation: BlobOperation,
    readonly status: number | null,
    readonly code: string | null,
    reason: string,
  ) {
    super(`${operation} failed: ${reason}`);
    this.name = 'BlobWriteError';
  }
}

export interface WriteOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
  /** Pauses before a retried request; tests shorten them. */
  retryDelaysMs?: readonly number[];
}

/** The error code of a refusal: its header, else the XML body's <Code>. */
async function errorCodeOf(res: Response): Promise<string | null> {
  const header = res.headers.get('x-ms-error-code');
  if (header) return header;
  try {
    return /<Code>([^<]*)<\/Code>/.exec(await res.text())?.[1] ?? null;
  } catch {
    return null;
  }
}

function withQuery(address: string, query: string): string {
  return `${address}${address.includes('?') ? '&' : '?'}${query}`;
}

function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const timer = setTimeout(done, ms);
    function done(): void {
      signal?.removeEventListener('abort', stop);
      resolve();
    }
    function stop(): void {
      clearTimeout(timer);
      reject(signal?.reason);
    }
    signal?.addEventListener('abort', stop, { once: true });
  });
}

/**
 * One request, tried again after a network failure or an answer the
 * service means to be retried. Resolves on 201; rejects with a
 * BlobWriteError, or with the signal's reason once aborted.
 */
async function send(
  operation: BlobOperation,
  address: string,
  init: { headers: Record<string, string>; body: Blob | string },
  options: WriteOptions,
): Promise<void> {
  const delays = options.retryDelaysMs ?? RETRY_DELAYS_MS;
  for (let attempt = 0; ; attempt++) {
    const outcome = await attemptOnce(operation, address, init, options);
    if (outcome === null) return;
    if (!outcome.retry || attempt >= delays.length) throw outcome.error;
    await sleep(delays[attempt], options.signal);
  }
}

async function attemptOnce(
  operation: BlobOperation,
  address: string,
  init: { headers: Record<string, string>; body: Blob | string },
  options: WriteOptions,
): Promise<{ error: BlobWriteError; retry: boolean } | null> {
  const outer = options.signal;
  if (outer?.aborted) throw outer.reason;
  // One controller ends the request on the caller's abort or on the stall
  // limit, whichever comes first.
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, options.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  const forward = (): void => controller.abort(outer?.reason);
  outer?.addEventListener('abort', forward, { once: true });
  try {
    let res: Response;
    try {
      res = await fetch(address, {
        method: 'PUT',
        headers: { 'x-ms-version': SERVICE_VERSION, ...init.headers },
        body: init.body,
        signal: controller.signal,
      });
    } catch {
      if (outer?.aborted) throw outer.reason;
      if (timedOut)
        return {
          error: new BlobWriteError(operation, null, null, 'no answer in time'),
          retry: false,
        };
      return {
        error: new BlobWriteError(operation, null, null, 'the blob storage could not be reached'),
        retry: true,
      };
    }
    if (res.status === 201) {
      // The body is empty; reading it ends the exchange.
      await res.arrayBuffer().catch(() => undefined);
      return null;
    }
    const code = await errorCodeOf(res);
    const error = new BlobWriteError(
      operation,
      res.status,
      code,
      `${res.status}${code ? ` ${code}` : ''}`,
    );
    return { error, retry: RETRIED_STATUSES.has(res.status) };
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', forward);
  }
}

function contentTypeOf(file: Blob): string {
  return file.type || 'application/octet-stream';
}

/** Writes `file` as one block blob at `address` (a SAS URL with write permission). */
export async function writeBlob(
  address: string,
  file: Blob,
  options: WriteOptions = {},
): Promise<void> {
  const plan = planUpload(file.size);
  if (plan.kind === 'single') {
    await send(
      'Put Blob',
      address,
      {
        headers: { 'x-ms-blob-type': 'BlockBlob', 'x-ms-blob-content-type': contentTypeOf(file) },
        body: file,
      },
      options,
    );
    return;
  }

  // The blocks go up a few at a time; the first failure stops the others.
  const controller = new AbortController();
  const forward = (): void => controller.abort(options.signal?.reason);
  options.signal?.addEventListener('abort', forward, { once: true });
  if (options.signal?.aborted) forward();
  const blockOptions: WriteOptions = { ...options, signal: controller.signal };
  let next = 0;
  let failure: unknown = null;
  const runner = async (): Promise<void> => {
    while (failure === null && next < plan.count) {
      const index = next++;
      const start = index * plan.blockSize;
      try {
        await send(
          'Put Block',
          withQuery(address, `comp=block&blockid=${encodeURIComponent(blockId(index))}`),
          {
            headers: {},
            body: file.slice(start, Math.min(start + plan.blockSize, file.size)),
          },
          blockOptions,
        );
      } catch (e) {
        if (failure === null) failure = e;
        controller.abort(e);
      }
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(BLOCKS_IN_FLIGHT, plan.count) }, runner));
  } finally {
    options.signal?.removeEventListener('abort', forward);
  }
  if (options.signal?.aborted) throw options.signal.reason;
  if (failure !== null) throw failure;

  const ids = Array.from({ length: plan.count }, (_, i) => `<Latest>${blockId(i)}</Latest>`).join(
    '',
  );
  await send(
    'Put Block List',
    withQuery(address, 'comp=blocklist'),
    {
      headers: { 'x-ms-blob-content-type': contentTypeOf(file), 'content-type': 'application/xml' },
      body: `<?xml version="1.0" encoding="utf-8"?><BlockList>${ids}</BlockList>`,
    },
    options,
  );
}
