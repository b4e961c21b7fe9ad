// Block blob storage reached through SAS addresses, as the page's upload
// worker writes to it and the desktop program reads from it: Put Blob,
// Put Block, Put Block List and Get Blob, with the checks a real block-blob
// service makes and its status codes and XML error codes, plus the CORS
// answers a browser needs (the page writes from its own origin).
//
// A blob lives at /blob-store/<container>/<name>. Addresses are minted by
// other fakes (the library's upload jobs) through the handle `register`
// returns, or by tests through POST /__control/blob-store/sas. The signature
// covers the blob's name, the permissions and the expiry, so a changed
// address or permission does not authenticate.
//
// Bodies are streamed to files in a temporary folder, never held in memory,
// so a gigabyte upload passes; a committed blob is the list of its blocks'
// files. See ../README.md for the routes and controls.
import { createHash, createHmac, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import { createReadStream, createWriteStream, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { BadRequest, parseJson, sendBytes, sendJson } from '../lib/http.mjs';
import { heldAnswers } from '../lib/held_answers.mjs';

export const BLOB_PREFIX = '/blob-store';
const VERSION = '2023-11-03';
const ROUTES = ['put-blob', 'put-block', 'put-block-list', 'get-blob'];
const MAX_BLOCK_ID_BYTES = 64;
const MAX_LISTED_BLOCKS = 50_000;
const MAX_BLOCK_LIST_BYTES = 8 * 1024 * 1024;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const CORS_METHODS = ['GET', 'HEAD', 'PUT'];
// Request headers a browser may send: the service's own and the body's type.
const CORS_HEADER = /^(x-ms-[a-z0-9-]+|content-type|content-md5)$/;
const EXPOSED = 'x-ms-error-code,x-ms-request-id,x-ms-version,x-ms-blob-type,etag,last-modified,content-md5,content-length';
// The app's own origin, admitted until a test changes the list.
const DEFAULT_ORIGINS = ['app://localhost'];

const MESSAGES = {
  AuthenticationFailed: 'Server failed to authenticate the request. Make sure the value of Authorization header is formed correctly including the signature.',
  AuthorizationPermissionMismatch: 'This request is not authorized to perform this operation using this permission.',
  InvalidAuthenticationInfo: 'Authentication information is not given in the correct format.',
  MissingRequiredHeader: 'An HTTP header that\'s mandatory for this request is not specified.',
  InvalidHeaderValue: 'The value for one of the HTTP headers is not in the correct format.',
  MissingContentLengthHeader: 'Content-Length HTTP header is missing.',
  InvalidBlockId: 'The specified block ID is invalid. The block ID must be Base64-encoded.',
  InvalidBlobOrBlock: 'The specified blob or block content is invalid.',
  InvalidBlockList: 'The specified block list is invalid.',
  BlockListTooLong: 'The block list may not contain more than 50,000 blocks.',
  InvalidXmlDocument: 'XML specified is not syntactically valid.',
  InvalidQueryParameterValue: 'Value for one of the query parameters specified in the request URI is invalid.',
  UnsupportedHttpVerb: 'The resource doesn\'t support the specified HTTP verb.',
  BlobNotFound: 'The specified blob does not exist.',
  CorsPreflightFailure: 'CORS not enabled or no matching rule found for this request.',
  InternalError: 'The server encountered an internal error. Please retry the request.',
  ServerBusy: 'The server is currently unable to receive requests. Please retry your request.',
};

const isoSeconds = (ms) => new Date(ms).toISOString().replace(/\.\d+Z$/, 'Z');

// The blob's name as the service keys it: the path after the container,
// percent-decoded.
function nameOf(params) {
  try {
    return `${params.container}/${decodeURIComponent(params['*'])}`;
  } catch {
    return null;
  }
}

// "<BlockList><Latest>id</Latest>...</BlockList>" -> [{ kind, id }], or null
// when the document is not one. Only what the service accepts is read:
// an optional XML declaration, the root, and its three kinds of entries.
export function parseBlockList(text) {
  const body = text.replace(/^\uFEFF?\s*(<\?xml[^?]*\?>)?\s*/, '');
  const root = /^<BlockList>([\s\S]*)<\/BlockList>\s*$/.exec(body);
  if (!root) return null;
  const entries = [];
  const entry = /\s*<(Latest|Committed|Uncommitted)>([^<]*)<\/\1>\s*/y;
  let pos = 0;
  while (pos < root[1].length) {
    entry.lastIndex = pos;
    const m = entry.exec(root[1]);
    if (!m) return null;
    entries.push({ kind: m[1], id: m[2] });
    pos = entry.lastIndex;
  }
  return entries;
}

export function register(router, ctx) {
  const key = randomBytes(32);
  let folder = mkdtempSync(path.join(tmpdir(), 'fake-blob-store-'));
  process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
  let fileSeq = 0;
  let blobs = new Map(); // name -> { parts, size, contentType, etag, committed: Map(id -> part), uncommitted: Map(id -> part), idLength }
  let requests = [];
  let origins = [...DEFAULT_ORIGINS];
  // Off for tests of very large files: bodies are counted and hashed only.
  let keepBytes = true;

  const held = heldAnswers(router, {
    prefix: '/__control/blob-store',
    routes: ROUTES,
    answer: (res, failure) => sendError(res, failure.status, typeof failure.body === 'string' ? failure.body : 'InternalError'),
  });
  ctx.onReset(() => {
    held.reset();
    rmSync(folder, { recursive: true, force: true });
    folder = mkdtempSync(path.join(tmpdir(), 'fake-blob-store-'));
    blobs = new Map();
    requests = [];
    origins = [...DEFAULT_ORIGINS];
    keepBytes = true;
  });

  const signature = (name, permissions, expiry) =>
    createHmac('sha256', key).update(`${permissions}\n${expiry}\n/${name}\n${VERSION}\nb`).digest('base64');

  // A write or read address of `name` ("container/blob path").
  function sasUrl(name, permissions, expiresInS = 3600) {
    const slash = name.indexOf('/');
    if (slash <= 0 || slash === name.length - 1) throw new BadRequest('a blob name is "container/name"');
    const container = name.slice(0, slash);
    const blobPath = name.slice(slash + 1).split('/').map(encodeURIComponent).join('/');
    const se = isoSeconds(Date.now() + expiresInS * 1000);
    const sig = signature(name, permissions, se);
    return (
      `${ctx.baseUrl()}${BLOB_PREFIX}/${encodeURIComponent(container)}/${blobPath}` +
      `?sv=${VERSION}&se=${encodeURIComponent(se)}&sr=b&sp=${permissions}&sig=${encodeURIComponent(sig)}`
    );
  }

  // The CORS headers of an answer to `req`: none for a request without an
  // Origin or from an origin not admitted (the browser then hides the answer).
  const corsOf = (req) => {
    const origin = req.headers.origin;
    if (!origin || !origins.includes(origin)) return {};
    return { 'Access-Control-Allow-Origin': origin, 'Access-Control-Expose-Headers': EXPOSED, Vary: 'Origin' };
  };

  // A refusal as the service words it; `cors: false` for a failed preflight,
  // which the service answers without CORS headers.
  function sendError(res, status, code, extra = {}, { cors = true } = {}) {
    const requestId = randomUUID();
    const message = `${MESSAGES[code] ?? code}\nRequestId:${requestId}\nTime:${new Date().toISOString()}`;
    const details = Object.entries(extra).map(([k, v]) => `<${k}>${v}</${k}>`).join('');
    const xml = `\uFEFF<?xml version="1.0" encoding="utf-8"?><Error><Code>${code}</Code><Message>${message}</Message>${details}</Error>`;
    const headers = { 'x-ms-error-code': code, 'x-ms-request-id': requestId, 'x-ms-version': VERSION };
    if (cors) Object.assign(headers, corsOf(res.req));
    if (res.entry) Object.assign(res.entry, { status, code });
    sendBytes(res, status, Buffer.from(xml, 'utf8'), 'application/xml', headers);
  }

  const sendOk = (res, status, headers = {}) => {
    if (res.entry) res.entry.status = status;
    res.writeHead(status, {
      'Content-Length': 0,
      'x-ms-request-id': randomUUID(),
      'x-ms-version': VERSION,
      'x-ms-request-server-encrypted': 'true',
      ...corsOf(res.req),
      ...headers,
    });
    res.end();
  };

  // Checks the address's signature, expiry and permission; false after
  // answering the refusal.
  function authorised(req, res, name, query, need) {
    if (req.headers.authorization) {
      sendError(res, 400, 'InvalidAuthenticationInfo');
      return false;
    }
    const [sv, se, sr, sp, sig] = ['sv', 'se', 'sr', 'sp', 'sig'].map((k) => query.get(k));
    if (!sv || !se || !sr || !sp || !sig || sr !== 'b') {
      sendError(res, 403, 'AuthenticationFailed', { AuthenticationErrorDetail: 'Signature fields not well formed.' });
      return false;
    }
    const want = Buffer.from(signature(name, sp, se));
    const got = Buffer.from(sig);
    if (sv !== VERSION || want.length !== got.length || !timingSafeEqual(want, got)) {
      sendError(res, 403, 'AuthenticationFailed', { AuthenticationErrorDetail: 'Signature did not match.' });
      return false;
    }
    if (!(Date.parse(se) > Date.now())) {
      sendError(res, 403, 'AuthenticationFailed', {
        AuthenticationErrorDetail: `Signed expiry time [${new Date(se).toUTCString()}] must be after signed start time [${new Date().toUTCString()}]`,
      });
      return false;
    }
    if (![...need].some((p) => sp.includes(p))) {
      sendError(res, 403, 'AuthorizationPermissionMismatch');
      return false;
    }
    return true;
  }

  // The declared body length; false after answering 411 when there is none.
  function declaredLength(req, res) {
    const text = req.headers['content-length'];
    if (text === undefined) {
      sendError(res, 411, 'MissingContentLengthHeader');
      return false;
    }
    return Number(text);
  }

  // Streams the body into a new file: -> { file, length, md5 }, or null
  // (nothing kept) when the sender leaves before the body's end. With the
  // bytes not kept, `file` is null and the body only counted.
  async function receive(req, stream) {
    const file = keepBytes ? path.join(folder, String(++fileSeq)) : null;
    const md5 = createHash('md5');
    let length = 0;
    const written = pipeline(
      Readable.from(stream),
      async function* (chunks) {
        for await (const chunk of chunks) {
          md5.update(chunk);
          length += chunk.length;
          yield chunk;
        }
      },
      file === null
        ? async (chunks) => {
            for await (const _ of chunks);
          }
        : createWriteStream(file),
    );
    try {
      await written;
    } catch (e) {
      // The sender left (before or after its last byte): nobody to answer.
      if (!req.destroyed && req.complete) throw e;
      req.socket?.destroy();
      return null;
    }
    return { file, length, md5: md5.digest('base64') };
  }

  const blobOf = (name) => {
    if (!blobs.has(name)) {
      blobs.set(name, { parts: null, size: 0, contentType: null, etag: null, committed: new Map(), uncommitted: new Map(), idLength: null });
    }
    return blobs.get(name);
  };

  const committedHeaders = (blob) => ({ ETag: blob.etag, 'Last-Modified': new Date().toUTCString() });
  const newEtag = () => `"0x${randomBytes(8).toString('hex').toUpperCase()}"`;

  // One request: logged, checked against the controls, then handled.
  async function start(req, res, call, route, extra = {}) {
    const name = nameOf(call.params);
    const entry = {
      seq: requests.length + 1,
      method: req.method,
      route,
      blob: name,
      block_id: call.query.get('blockid'),
      origin: req.headers.origin ?? null,
      content_length: req.headers['content-length'] === undefined ? null : Number(req.headers['content-length']),
      status: null,
      code: null,
      ...extra,
    };
    requests.push(entry);
    res.entry = entry;
    if (name === null) {
      sendError(res, 400, 'InvalidQueryParameterValue');
      return null;
    }
    const query = new URLSearchParams({ blob: name });
    if (entry.block_id !== null) query.set('blockid', entry.block_id);
    if (!(await held.admit(route, req, res, query))) {
      if (entry.status === null) entry.status = 'held';
      return null;
    }
    return name;
  }

  async function putBlob(req, res, call) {
    const name = await start(req, res, call, 'put-blob');
    if (name === null || !authorised(req, res, name, call.query, 'cw')) return;
    const type = req.headers['x-ms-blob-type'];
    if (type === undefined) return sendError(res, 400, 'MissingRequiredHeader', { HeaderName: 'x-ms-blob-type' });
    if (type !== 'BlockBlob') return sendError(res, 400, 'InvalidHeaderValue', { HeaderName: 'x-ms-blob-type', HeaderValue: type });
    const declared = declaredLength(req, res);
    if (declared === false) return;
    const part = await receive(req, call.stream);
    if (part === null) return;
    if (part.length !== declared) return sendError(res, 400, 'InvalidHeaderValue', { HeaderName: 'Content-Length' });
    const blob = blobOf(name);
    // A whole new blob: its blocks, committed or not, are gone.
    Object.assign(blob, {
      parts: [part], size: part.length,
      contentType: req.headers['x-ms-blob-content-type'] ?? req.headers['content-type'] ?? 'application/octet-stream',
      etag: newEtag(), committed: new Map(), uncommitted: new Map(), idLength: null,
    });
    sendOk(res, 201, { ...committedHeaders(blob), 'Content-MD5': part.md5 });
  }

  async function putBlock(req, res, call) {
    const name = await start(req, res, call, 'put-block');
    if (name === null || !authorised(req, res, name, call.query, 'w')) return;
    const id = call.query.get('blockid');
    if (id === null || id === '' || !BASE64.test(id) || Buffer.from(id, 'base64').length > MAX_BLOCK_ID_BYTES) {
      return sendError(res, 400, 'InvalidBlockId');
    }
    const blob = blobs.get(name);
    const idLength = blob?.idLength ?? (blob?.committed.size ? [...blob.committed.keys()][0].length : null);
    // Every block of one blob has an id of the same length.
    if (idLength !== null && idLength !== id.length) return sendError(res, 400, 'InvalidBlobOrBlock');
    const declared = declaredLength(req, res);
    if (declared === false) return;
    if (declared === 0) return sendError(res, 400, 'InvalidHeaderValue', { HeaderName: 'Content-Length', HeaderValue: '0' });
    const part = await receive(req, call.stream);
    if (part === null) return;
    if (part.length !== declared) return sendError(res, 400, 'InvalidHeaderValue', { HeaderName: 'Content-Length' });
    const target = blobOf(name);
    target.idLength = id.length;
    target.uncommitted.set(id, part);
    sendOk(res, 201, { 'Content-MD5': part.md5 });
  }

  async function putBlockList(req, res, call) {
    const name = await start(req, res, call, 'put-block-list');
    if (name === null || !authorised(req, res, name, call.query, 'w')) return;
    const declared = declaredLength(req, res);
    if (declared === false) return;
    let text = '';
    for await (const chunk of call.stream) {
      text += chunk.toString('utf8');
      if (text.length > MAX_BLOCK_LIST_BYTES) return sendError(res, 413, 'RequestBodyTooLarge');
    }
    if (Buffer.byteLength(text) !== declared) return sendError(res, 400, 'InvalidHeaderValue', { HeaderName: 'Content-Length' });
    const entries = parseBlockList(text);
    if (entries === null) return sendError(res, 400, 'InvalidXmlDocument');
    if (entries.length > MAX_LISTED_BLOCKS) return sendError(res, 400, 'BlockListTooLong');
    const blob = blobOf(name);
    const parts = [];
    for (const { kind, id } of entries) {
      const part =
        kind === 'Committed' ? blob.committed.get(id)
          : kind === 'Uncommitted' ? blob.uncommitted.get(id)
            : blob.uncommitted.get(id) ?? blob.committed.get(id);
      if (!part) return sendError(res, 400, 'InvalidBlockList');
      parts.push([id, part]);
    }
    // The listed blocks become the blob; blocks not listed are dropped.
    Object.assign(blob, {
      parts: parts.map(([, p]) => p),
      size: parts.reduce((sum, [, p]) => sum + p.length, 0),
      contentType: req.headers['x-ms-blob-content-type'] ?? 'application/octet-stream',
      etag: newEtag(),
      committed: new Map(parts),
      uncommitted: new Map(),
      idLength: parts.length ? parts[0][0].length : null,
    });
    sendOk(res, 201, committedHeaders(blob));
  }

  // Streams a committed blob's files in order.
  async function* bytesOf(blob) {
    for (const part of blob.parts) yield* createReadStream(part.file);
  }

  const bytesKept = (blob) => blob.parts.every((part) => part.file !== null);

  async function getBlob(req, res, call) {
    const name = await start(req, res, call, 'get-blob');
    if (name === null || !authorised(req, res, name, call.query, 'r')) return;
    const blob = blobs.get(name);
    if (!blob?.parts) return sendError(res, 404, 'BlobNotFound');
    if (!bytesKept(blob)) return sendError(res, 500, 'InternalError');
    res.entry.status = 200;
    res.writeHead(200, {
      'Content-Type': blob.contentType,
      'Content-Length': blob.size,
      'x-ms-blob-type': 'BlockBlob',
      'x-ms-version': VERSION,
      ...committedHeaders(blob),
      ...corsOf(req),
    });
    if (req.method === 'HEAD') return res.end();
    await pipeline(Readable.from(bytesOf(blob)), res).catch(() => res.destroy());
  }

  // The browser's preflight: admitted origins, methods and headers only.
  router.options(`${BLOB_PREFIX}/:container/*`, (req, res, call) => {
    const origin = req.headers.origin;
    const method = req.headers['access-control-request-method'];
    const asked = (req.headers['access-control-request-headers'] ?? '')
      .split(',').map((h) => h.trim().toLowerCase()).filter(Boolean);
    const entry = {
      seq: requests.length + 1, method: 'OPTIONS', route: 'preflight', blob: nameOf(call.params),
      block_id: null, origin: origin ?? null, content_length: null, status: null, code: null,
      requested_method: method ?? null, requested_headers: asked,
    };
    requests.push(entry);
    res.entry = entry;
    if (!origin || !origins.includes(origin) || !CORS_METHODS.includes(method) || !asked.every((h) => CORS_HEADER.test(h))) {
      return sendError(res, 403, 'CorsPreflightFailure', {}, { cors: false });
    }
    entry.status = 200;
    res.writeHead(200, {
      'Content-Length': 0,
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Methods': method,
      ...(asked.length ? { 'Access-Control-Allow-Headers': asked.join(',') } : {}),
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    });
    res.end();
  });

  router.put(`${BLOB_PREFIX}/:container/*`, (req, res, call) => {
    const comp = call.query.get('comp');
    if (comp === null) return putBlob(req, res, call);
    if (comp === 'block') return putBlock(req, res, call);
    if (comp === 'blocklist') return putBlockList(req, res, call);
    sendError(res, 400, 'InvalidQueryParameterValue', { QueryParameterName: 'comp', QueryParameterValue: comp });
  }, { stream: true });

  router.get(`${BLOB_PREFIX}/:container/*`, getBlob);

  for (const method of ['post', 'delete', 'patch']) {
    router[method](`${BLOB_PREFIX}/:container/*`, (req, res) => sendError(res, 405, 'UnsupportedHttpVerb'));
  }

  // --- Control

  router.post('/__control/blob-store/sas', (req, res, call) => {
    const body = parseJson(call.body);
    if (typeof body?.blob !== 'string') throw new BadRequest('"blob" is "container/name"');
    const permissions = body.permissions ?? 'cw';
    if (typeof permissions !== 'string' || !/^[rcwd]+$/.test(permissions)) throw new BadRequest('"permissions" is made of r, c, w, d');
    const expires = body.expires_in_s ?? 3600;
    if (!Number.isFinite(expires)) throw new BadRequest('"expires_in_s" is a number of seconds (negative: already expired)');
    sendJson(res, 200, { url: sasUrl(body.blob, permissions, expires) });
  });

  router.post('/__control/blob-store/cors', (req, res, call) => {
    const body = parseJson(call.body);
    if (!Array.isArray(body?.origins) || !body.origins.every((o) => typeof o === 'string')) throw new BadRequest('"origins" is a list of origins');
    origins = [...body.origins];
    sendJson(res, 200, { ok: true, origins });
  });

  router.post('/__control/blob-store/settings', (req, res, call) => {
    const body = parseJson(call.body);
    if (typeof body?.keep_bytes !== 'boolean') throw new BadRequest('"keep_bytes" is true or false');
    keepBytes = body.keep_bytes;
    sendJson(res, 200, { ok: true, keep_bytes: keepBytes });
  });

  router.get('/__control/blob-store/requests', (req, res) => sendJson(res, 200, requests));

  router.get('/__control/blob-store/blobs', (req, res) => {
    sendJson(res, 200, [...blobs].map(([name, b]) => ({
      name,
      committed: b.parts !== null,
      size: b.size,
      content_type: b.contentType,
      committed_blocks: b.committed.size,
      uncommitted_blocks: b.uncommitted.size,
    })));
  });

  // A committed blob's bytes, exactly.
  router.get('/__control/blob-store/blob', async (req, res, call) => {
    const blob = blobs.get(call.query.get('name') ?? '');
    if (!blob?.parts) return sendJson(res, 404, { error: 'no committed blob of that name' });
    if (!bytesKept(blob)) return sendJson(res, 409, { error: 'the bytes of this blob were not kept' });
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': blob.size });
    await pipeline(Readable.from(bytesOf(blob)), res).catch(() => res.destroy());
  });

  return {
    sasUrl,
    // -> { size } of a committed blob, or null.
    committed: (name) => {
      const b = blobs.get(name);
      return b?.parts ? { size: b.size } : null;
    },
    // Drops every blob whose name starts with `prefix`.
    removeUnder: (prefix) => {
      for (const name of [...blobs.keys()]) if (name.startsWith(prefix)) blobs.delete(name);
    },
  };
}
