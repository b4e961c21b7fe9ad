// The second product's (quevant) import interface, as the desktop program
// uses it after a Revit export: create an import for a project (answered with
// an import id and a SAS upload address), upload the exported model to that
// address, and enqueue the import. The web page later polls the import's
// status.
//
// Import status follows the product's own words: CLIENT_UPLOAD from creation
// until enqueued (an upload does not change it; `upload` in the control view
// shows whether one arrived), then QUEUED. Nothing moves an import further.
//
// Uploads are read as a stream and only hashed, so models of any size pass
// without being held in memory.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { BadRequest, parseJson, sendEmpty, sendJson } from '../lib/http.mjs';
import { sendAuthenticationFailed } from './downloads.mjs';
import { bearerOf } from './identity.mjs';

const BASE = '/service/gateway/orvel-manager';
const BLOBS = '/quevant-blobs/imports';
const SAS_LIFETIME_MS = 60 * 60 * 1000;

// Where POST /__control/quevant/fail aims its one-use rule for each step.
const STEPS = {
  create: { method: 'POST', path: `${BASE}/project/*` },
  upload: { method: 'PUT', path: `${BLOBS}/*` },
  enqueue: { method: 'POST', path: `${BASE}/import/*` },
};

const isJsonType = (value) => /^application\/json\s*(;|$)/i.test(value ?? '');

export function register(router, ctx) {
  let imports = new Map(); // importId -> record, in creation order
  ctx.onReset(() => (imports = new Map()));

  // The bearer token of a credentialed request, or null after answering 401.
  const bearer = (req, res) => {
    const token = bearerOf(req);
    if (!token) sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    return token;
  };

  const known = (res, importId) => {
    const record = imports.get(importId);
    if (!record) sendJson(res, 404, { error: 'import not found' });
    return record;
  };

  router.post(`${BASE}/project/:projectId/import`, (req, res, call) => {
    const token = bearer(req, res);
    if (!token) return;
    if (!isJsonType(req.headers['content-type'])) {
      return sendJson(res, 415, { error: 'the body must be application/json' });
    }
    const body = parseJson(call.body);
    if (typeof body?.fileName !== 'string' || typeof body?.view !== 'string') {
      throw new BadRequest('"fileName" and "view" are required strings');
    }
    const importId = randomUUID();
    const sig = randomBytes(32).toString('base64');
    const expiresOn = new Date(Date.now() + SAS_LIFETIME_MS).toISOString().replace(/\.\d+Z$/, 'Z');
    // A real SAS signature is Base64 and arrives percent-encoded ("+", "/",
    // "="): a client must use the address exactly as given.
    const putFileUrl =
      `${ctx.baseUrl()}${BLOBS}/${importId}/model.json` +
      `?sv=2023-11-03&sr=b&sp=cw&se=${encodeURIComponent(expiresOn)}&sig=${encodeURIComponent(sig)}`;
    imports.set(importId, {
      importId,
      projectId: call.params.projectId,
      fileName: body.fileName,
      view: body.view,
      status: 'CLIENT_UPLOAD',
      putFileUrl,
      sig,
      upload: null,
      tokens: [{ step: 'create', token }],
    });
    // expiresOn is not part of what the program reads; it stays to show that
    // extra keys are ignored.
    sendJson(res, 200, { importId, putFileUrl, expiresOn });
  });

  // The SAS upload: the signature in the query is the only authorisation.
  router.put(
    `${BLOBS}/:importId/model.json`,
    async (req, res, call) => {
      const record = imports.get(call.params.importId);
      if (!record || call.query.get('sig') !== record.sig) return sendAuthenticationFailed(res);
      const hash = createHash('sha256');
      let bytes = 0;
      for await (const chunk of call.stream) {
        hash.update(chunk);
        bytes += chunk.length;
      }
      record.upload = { bytes, sha256: hash.digest('hex'), headers: { ...req.headers } };
      sendEmpty(res, 201);
    },
    { stream: true },
  );

  router.post(`${BASE}/import/:importId/enqueue`, (req, res, call) => {
    const token = bearer(req, res);
    if (!token) return;
    const record = known(res, call.params.importId);
    if (!record) return;
    record.tokens.push({ step: 'enqueue', token });
    if (!record.upload) return sendJson(res, 409, { error: 'nothing has been uploaded for this import' });
    if (record.status !== 'CLIENT_UPLOAD') return sendJson(res, 409, { error: `the import is already ${record.status}` });
    record.status = 'QUEUED';
    sendJson(res, 202, { importId: record.importId, status: record.status });
  });

  router.get(`${BASE}/import/:importId/status`, (req, res, call) => {
    const token = bearer(req, res);
    if (!token) return;
    const record = known(res, call.params.importId);
    if (!record) return;
    record.tokens.push({ step: 'status', token });
    sendJson(res, 200, { status: record.status });
  });

  router.get('/__control/quevant/imports', (req, res) => {
    const view = [...imports.values()].map(({ sig, ...shown }) => shown);
    sendJson(res, 200, view);
  });

  // The next request of one step answers `status` (and `body`, text or JSON,
  // with `content_type` when given) instead of the service: a one-use rule.
  router.post('/__control/quevant/fail', (req, res, call) => {
    const input = call.json();
    if (!Object.hasOwn(STEPS, input?.step)) throw new BadRequest(`"step" must be one of ${Object.keys(STEPS).join(', ')}`);
    if (input.status === undefined) throw new BadRequest('"status" is required');
    const { status, body, content_type } = input;
    ctx.addRule({ ...STEPS[input.step], status, body, content_type, times: 1 });
    sendJson(res, 200, { ok: true });
  });
}
