// Library upload jobs as the page makes them: a job with the total size of
// its files, one file entry per file (answered with the file's id and a
// write address in the fake blob store), then complete or delete. The
// desktop program's side of the same job (listing its files, downloading
// them, posting records) is library_jobs.mjs, which lists a job made here
// through `listing`, with read addresses of the same blobs.
//
// Membership, permissions and space are not checked here (the page reads
// them from GET /libraries/:id first); a test refuses a step with `fail`.
import { randomUUID } from 'node:crypto';
import { BadRequest, parseJson, sendEmpty, sendJson } from '../lib/http.mjs';
import { heldAnswers } from '../lib/held_answers.mjs';
import { bearerOf } from './identity.mjs';

const CONTAINER = 'library-uploads';
const ROUTES = ['create-job', 'create-file-entry', 'complete-job', 'delete-job'];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const SIZE = /^(0|[1-9]\d{0,15})$/;
const DEFAULT_SAS_LIFETIME_S = 3600;

export function register(router, ctx, { store }) {
  let jobs = new Map(); // jobId -> { libraryId, totalSize, state: open|complete|deleted, files: [{ fileId, fileName, fileSize, blob }] }
  let sasLifetimeS = DEFAULT_SAS_LIFETIME_S;
  const held = heldAnswers(router, {
    prefix: '/__control/library/upload',
    routes: ROUTES,
    failure: { errors: [{ errorMessage: 'injected failure' }] },
  });
  ctx.onReset(() => {
    held.reset();
    jobs = new Map();
    sasLifetimeS = DEFAULT_SAS_LIFETIME_S;
  });

  const refuse = (res, status, message) => sendJson(res, status, { errors: [{ errorMessage: message }] });

  // A job route: the bearer, the controls, and (but for creation) the job,
  // which must be of that library and not deleted.
  const route = (method, pattern, name, handler, { needsJob = true } = {}) =>
    router[method](pattern, async (req, res, call) => {
      if (!bearerOf(req)) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
      if (!(await held.admit(name, req, res, call.query))) return;
      const { libraryId, jobId } = call.params;
      const job = jobs.get(jobId);
      if (needsJob && (!job || job.libraryId !== libraryId || job.state === 'deleted')) return refuse(res, 404, 'job not found');
      handler(req, res, call, job);
    });

  // A byte count of the query, or null.
  const sizeOf = (query, name) => {
    const text = query.get(name);
    return text !== null && SIZE.test(text) && Number.isSafeInteger(Number(text)) ? Number(text) : null;
  };

  route('post', '/libraries/:libraryId/jobs/:jobId', 'create-job', (req, res, call) => {
    const { libraryId, jobId } = call.params;
    if (!UUID.test(jobId)) return refuse(res, 400, 'the job id is not a UUID');
    const totalSize = sizeOf(call.query, 'totalSize');
    if (totalSize === null) return refuse(res, 400, '"totalSize" must be a byte count');
    if (jobs.has(jobId)) return refuse(res, 409, 'a job with this id exists');
    jobs.set(jobId, { libraryId, totalSize, state: 'open', files: [] });
    sendEmpty(res, 204);
  }, { needsJob: false });

  route('post', '/libraries/:libraryId/jobs/:jobId/files', 'create-file-entry', (req, res, call, job) => {
    if (job.state !== 'open') return refuse(res, 409, 'the job is complete');
    if (call.query.get('jobId') !== call.params.jobId) return refuse(res, 400, '"jobId" must name the job of the path');
    const fileName = call.query.get('fileName');
    if (!fileName) return refuse(res, 400, '"fileName" is required');
    const fileSize = sizeOf(call.query, 'fileSize');
    if (fileSize === null) return refuse(res, 400, '"fileSize" must be a byte count');
    const declared = job.files.reduce((sum, f) => sum + f.fileSize, 0) + fileSize;
    if (declared > job.totalSize) return refuse(res, 400, 'the files are larger than the job\'s total size');
    const fileId = randomUUID();
    const blob = `${CONTAINER}/${call.params.jobId}/${fileId}`;
    job.files.push({ fileId, fileName, fileSize, blob });
    sendJson(res, 200, { fileId, blobSasUri: store.sasUrl(blob, 'cw', sasLifetimeS) });
  });

  route('patch', '/libraries/:libraryId/jobs/:jobId/complete', 'complete-job', (req, res, call, job) => {
    // Every file's bytes must be there, as many as announced.
    const short = job.files.find((f) => store.committed(f.blob)?.size !== f.fileSize);
    if (short) return refuse(res, 409, `the file "${short.fileName}" was not uploaded whole`);
    job.state = 'complete';
    sendEmpty(res, 204);
  });

  route('delete', '/libraries/:libraryId/jobs/:jobId', 'delete-job', (req, res, call, job) => {
    job.state = 'deleted';
    store.removeUnder(`${CONTAINER}/${call.params.jobId}/`);
    sendEmpty(res, 204);
  });

  router.get('/__control/library/upload/jobs', (req, res) => {
    sendJson(res, 200, [...jobs].map(([jobId, j]) => ({
      job_id: jobId,
      library_id: j.libraryId,
      total_size: j.totalSize,
      state: j.state,
      files: j.files.map((f) => ({
        file_id: f.fileId, file_name: f.fileName, file_size: f.fileSize, blob: f.blob,
        committed_size: store.committed(f.blob)?.size ?? null,
      })),
    })));
  });

  router.post('/__control/library/upload/settings', (req, res, call) => {
    const body = parseJson(call.body);
    if (!Number.isFinite(body?.sas_lifetime_s)) throw new BadRequest('"sas_lifetime_s" is a number of seconds (negative: expired)');
    sasLifetimeS = body.sas_lifetime_s;
    sendJson(res, 200, { ok: true });
  });

  return {
    // The job's files as the desktop program lists them, with read
    // addresses; null for a job not made here (or deleted).
    listing(libraryId, jobId) {
      const job = jobs.get(jobId);
      if (!job || job.libraryId !== libraryId || job.state === 'deleted') return null;
      return job.files.map((f) => ({
        file_id: f.fileId,
        file_name: f.fileName,
        blob_sas_uri: store.sasUrl(f.blob, 'r', DEFAULT_SAS_LIFETIME_S),
        file_size: f.fileSize,
      }));
    },
  };
}
