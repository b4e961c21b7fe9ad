// Library upload jobs as the desktop program processes them: it lists a
// job's files from the library API, downloads each file from blob storage
// through the SAS address of the listing, and posts one index record per file
// as multipart/form-data.
//
// Tests seed jobs, may gate a job (its blob downloads are held, unanswered,
// until released: the window in which the program cancels), may make record
// posts answer a failure status, and read back every blob download and every
// record post. Record bodies are read with the strict multipart reader of
// lib/multipart.mjs and kept as sent; the fake does not judge which parts a
// kind should have.
import { randomBytes } from 'node:crypto';
import { BadRequest, sendBytes, sendEmpty, sendJson, sendText } from '../lib/http.mjs';
import { boundaryOf, MultipartError, parseMultipart, utf8OrNull } from '../lib/multipart.mjs';
import { sendAuthenticationFailed, streamGenerated } from './downloads.mjs';
import { bearerOf } from './identity.mjs';

const BLOBS = '/library-blobs';
const SAS_LIFETIME_MS = 60 * 60 * 1000;
const KINDS = ['pdf', 'revitfamily', 'revitproject', 'material', 'revittemplate'];
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isStatus = (v) => Number.isInteger(v) && v >= 100 && v <= 599;

function sendBlobNotFound(res) {
  const xml =
    '<?xml version="1.0" encoding="utf-8"?><Error><Code>BlobNotFound</Code>' +
    '<Message>The specified blob does not exist.</Message></Error>';
  sendBytes(res, 404, Buffer.from(xml, 'utf8'), 'application/xml');
}

// An id that goes into a blob address as one path segment; "." and ".."
// would be folded away by any URL parser on the way.
function segmentId(value, what) {
  if (typeof value !== 'string' || value === '') throw new BadRequest(`${what} must be a non-empty string`);
  if (value === '.' || value === '..') throw new BadRequest(`${what} cannot be "." or ".."`);
  return value;
}

// One seeded file -> { fileId, fileName, bytes | size, missing, listedSize, sig }.
// An endless file has the size Infinity: its body is sent without a length
// until the client leaves.
function seedFile(input, index) {
  const what = `files[${index}]`;
  if (!isObject(input)) throw new BadRequest(`${what} must be an object`);
  const fileId = segmentId(input.file_id, `${what}.file_id`);
  if (typeof input.file_name !== 'string') throw new BadRequest(`${what}.file_name must be a string`);
  const given = ['text', 'base64', 'size', 'endless'].filter((k) => input[k] !== undefined);
  if (given.length > 1) throw new BadRequest(`${what} takes only one of "text", "base64", "size", "endless"`);
  if (input.missing !== undefined && typeof input.missing !== 'boolean') throw new BadRequest(`${what}.missing must be a boolean`);
  if (input.endless !== undefined && input.endless !== true) throw new BadRequest(`${what}.endless can only be true`);
  if (input.listed_size !== undefined && !(Number.isSafeInteger(input.listed_size) && input.listed_size >= 0)) {
    throw new BadRequest(`${what}.listed_size must be a byte count`);
  }
  const file = {
    fileId,
    fileName: input.file_name,
    bytes: Buffer.alloc(0),
    size: input.endless ? Infinity : null,
    missing: input.missing === true,
    listedSize: input.listed_size ?? null,
  };
  if (input.text !== undefined) {
    if (typeof input.text !== 'string') throw new BadRequest(`${what}.text must be a string`);
    file.bytes = Buffer.from(input.text, 'utf8');
  } else if (input.base64 !== undefined) {
    if (typeof input.base64 !== 'string' || !BASE64.test(input.base64)) throw new BadRequest(`${what}.base64 must be Base64`);
    file.bytes = Buffer.from(input.base64, 'base64');
  } else if (input.size !== undefined) {
    if (!Number.isSafeInteger(input.size) || input.size < 0) throw new BadRequest(`${what}.size must be a byte count`);
    file.size = input.size;
  }
  // Each blob has its own signature, Base64 as a real one. It always holds a
  // "+", so a client that decodes the address (a "+" read back as a space)
  // is refused every time, not one run in two.
  do file.sig = randomBytes(32).toString('base64');
  while (!file.sig.includes('+'));
  return file;
}

function validateRefusal(input) {
  if (!isObject(input)) throw new BadRequest('a refusal is a JSON object');
  const { kind, file_id: fileId, status, body, content_type: contentType, times } = input;
  if (kind !== undefined && !KINDS.includes(kind)) throw new BadRequest(`"kind" must be one of ${KINDS.join(', ')}`);
  if (fileId !== undefined && typeof fileId !== 'string') throw new BadRequest('"file_id" must be a string');
  if (!isStatus(status)) throw new BadRequest('"status" must be an integer from 100 to 599');
  if (contentType !== undefined && (typeof contentType !== 'string' || body === undefined)) {
    throw new BadRequest('"content_type" must be a string and comes with a "body"');
  }
  if (times !== undefined && !(Number.isInteger(times) && times >= 1)) throw new BadRequest('"times" must be an integer >= 1');
  return { kind, fileId, status, body, contentType, remaining: times ?? Infinity };
}

function answerRefusal(res, refusal) {
  if (refusal.body === undefined) return sendEmpty(res, refusal.status);
  if (typeof refusal.body === 'string') return sendText(res, refusal.status, refusal.body, refusal.contentType);
  if (refusal.contentType) return sendText(res, refusal.status, JSON.stringify(refusal.body), refusal.contentType);
  sendJson(res, refusal.status, refusal.body);
}

// `uploads.listing(libraryId, jobId)` lists a job the page made through the
// upload routes (library_upload_jobs.mjs); a seeded job of the same id wins.
export function register(router, ctx, { uploads } = {}) {
  let jobs = new Map(); // jobId -> { libraryId, files, raw, status }
  let gates = new Set(); // gated job ids
  let held = new Map(); // jobId -> Set of { res, answer } waiting for release
  let refusals = [];
  let records = [];
  let blobRequests = [];
  let seq = 0; // one arrival counter for blob downloads and record posts
  ctx.onReset(() => {
    for (const waiting of held.values()) for (const { res } of waiting) res.socket?.destroy();
    jobs = new Map();
    gates = new Set();
    held = new Map();
    refusals = [];
    records = [];
    blobRequests = [];
    seq = 0;
  });

  const signedIn = (req, res) => {
    if (bearerOf(req)) return true;
    sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    return false;
  };

  // A size is listed only for a file seeded with one ("listed_size"), which
  // need not be the blob's.
  const listingOf = (jobId, files, expiresOn) =>
    files.map((f) => ({
      file_id: f.fileId,
      file_name: f.fileName,
      blob_sas_uri:
        `${ctx.baseUrl()}${BLOBS}/${encodeURIComponent(jobId)}/${encodeURIComponent(f.fileId)}` +
        `?sv=2023-11-03&sr=b&sp=r&se=${encodeURIComponent(expiresOn)}&sig=${encodeURIComponent(f.sig)}`,
      ...(f.listedSize === null ? {} : { file_size: f.listedSize }),
    }));

  router.get('/libraries/:libraryId/jobs/:jobId/files', (req, res, call) => {
    if (!signedIn(req, res)) return;
    const job = jobs.get(call.params.jobId);
    if (!job) {
      const uploaded = uploads?.listing(call.params.libraryId, call.params.jobId);
      if (uploaded) return sendJson(res, 200, uploaded);
    }
    if (!job || job.libraryId !== call.params.libraryId) return sendJson(res, 404, { error: 'job not found' });
    if (job.raw !== null) return sendText(res, job.status, job.raw, 'application/json; charset=utf-8');
    sendJson(res, 200, job.listing);
  });

  // The blob download. The query's signature is the only authorisation; a
  // bearer token is not wanted, and whether one came is recorded.
  const answerBlob = (res, entry, query) => {
    const file = jobs.get(entry.job_id)?.files.find((f) => f.fileId === entry.file_id);
    // The signature covers the blob's address: another address, or an
    // unknown one, does not authenticate.
    if (!file || query.get('sig') !== file.sig) {
      entry.status = 403;
      return sendAuthenticationFailed(res);
    }
    if (file.missing) {
      entry.status = 404;
      return sendBlobNotFound(res);
    }
    entry.status = 200;
    const headers = { 'x-ms-blob-type': 'BlockBlob' };
    if (file.size === null) return sendBytes(res, 200, file.bytes, 'application/octet-stream', headers);
    const length = file.size === Infinity ? {} : { 'Content-Length': file.size };
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', ...length, ...headers });
    streamGenerated(res, file.size, () => res.end());
  };

  router.get(`${BLOBS}/:jobId/:fileId`, (req, res, call) => {
    const entry = {
      seq: ++seq,
      job_id: call.params.jobId,
      file_id: call.params.fileId,
      authorization_sent: req.headers.authorization !== undefined,
      status: null,
    };
    blobRequests.push(entry);
    const answer = () => answerBlob(res, entry, call.query);
    if (!gates.has(entry.job_id)) return answer();
    // Held until the gate is released; a client that gives up leaves.
    if (!held.has(entry.job_id)) held.set(entry.job_id, new Set());
    const waiting = held.get(entry.job_id);
    const item = { res, answer };
    waiting.add(item);
    res.on('close', () => waiting.delete(item));
  });

  router.post('/libraries/:libraryId/files/:fileId/:kind', (req, res, call) => {
    const contentType = req.headers['content-type'] ?? null;
    let parts = null;
    let error = null;
    try {
      parts = parseMultipart(call.body, boundaryOf(contentType)).map(({ bytes, ...part }) => ({
        ...part,
        text: utf8OrNull(bytes),
        base64: bytes.toString('base64'),
      }));
    } catch (e) {
      if (!(e instanceof MultipartError)) throw e;
      error = e.message;
    }
    const record = {
      seq: ++seq,
      library_id: call.params.libraryId,
      file_id: call.params.fileId,
      kind: call.params.kind,
      authorization: req.headers.authorization ?? null,
      content_type: contentType,
      status: null,
      parts,
      error,
      body_base64: call.body.toString('base64'),
    };
    records.push(record);

    if (!KINDS.includes(record.kind)) {
      record.status = 404;
      return sendJson(res, 404, { error: 'unknown record kind' });
    }
    if (!signedIn(req, res)) {
      record.status = 401;
      return;
    }
    if (error !== null) {
      record.status = 400;
      return sendJson(res, 400, { error });
    }
    const index = refusals.findIndex(
      (r) => (r.kind === undefined || r.kind === record.kind) && (r.fileId === undefined || r.fileId === record.file_id),
    );
    if (index >= 0) {
      const refusal = refusals[index];
      if (--refusal.remaining <= 0) refusals.splice(index, 1);
      record.status = refusal.status;
      return answerRefusal(res, refusal);
    }
    record.status = 200;
    sendJson(res, 200, { id: record.file_id });
  });

  // Seeds (replaces) a job; answers its listing so a test knows the blob
  // addresses.
  router.post('/__control/library/jobs', (req, res, call) => {
    const input = call.json();
    if (!isObject(input)) throw new BadRequest('a job is a JSON object');
    if (typeof input.library_id !== 'string' || input.library_id === '') throw new BadRequest('"library_id" must be a non-empty string');
    const jobId = segmentId(input.job_id, '"job_id"');
    if (input.files !== undefined && !Array.isArray(input.files)) throw new BadRequest('"files" must be a list');
    if (input.raw !== undefined && typeof input.raw !== 'string') throw new BadRequest('"raw" must be a string');
    if (input.status !== undefined && (input.raw === undefined || !isStatus(input.status))) {
      throw new BadRequest('"status" is an integer from 100 to 599 and comes with "raw"');
    }
    const files = (input.files ?? []).map(seedFile);
    const ids = new Set(files.map((f) => f.fileId));
    if (ids.size !== files.length) throw new BadRequest('a file id is given twice');
    const expiresOn = new Date(Date.now() + SAS_LIFETIME_MS).toISOString().replace(/\.\d+Z$/, 'Z');
    const listing = listingOf(jobId, files, expiresOn);
    jobs.set(jobId, { libraryId: input.library_id, files, listing, raw: input.raw ?? null, status: input.status ?? 200 });
    sendJson(res, 200, { files: listing });
  });

  const jobIdOf = (call) => {
    const input = call.json();
    if (typeof input?.job_id !== 'string' || input.job_id === '') throw new BadRequest('"job_id" must be a non-empty string');
    return input.job_id;
  };

  router.post('/__control/library/gate', (req, res, call) => {
    gates.add(jobIdOf(call));
    sendJson(res, 200, { ok: true });
  });

  router.post('/__control/library/release', (req, res, call) => {
    const jobId = jobIdOf(call);
    gates.delete(jobId);
    const waiting = [...(held.get(jobId) ?? [])];
    held.delete(jobId);
    for (const { answer } of waiting) answer();
    sendJson(res, 200, { ok: true, released: waiting.length });
  });

  router.get('/__control/library/gate', (req, res, call) => {
    const jobId = call.query.get('job_id');
    if (!jobId) throw new BadRequest('"job_id" is required');
    sendJson(res, 200, { waiting: held.get(jobId)?.size ?? 0 });
  });

  router.post('/__control/library/refuse', (req, res, call) => {
    refusals.push(validateRefusal(call.json()));
    sendJson(res, 200, { ok: true });
  });

  router.get('/__control/library/records', (req, res) => sendJson(res, 200, records));
  router.get('/__control/library/blob-requests', (req, res) => sendJson(res, 200, blobRequests));
}
