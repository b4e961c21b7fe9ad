// The second product (quevant): its project service as the web page uses it
// (projects, their imports, the breakdown of a synced model, products) and
// its import interface as the desktop program uses it after a Revit export
// (create an import with a SAS upload address, upload the model, enqueue).
//
// The service routes check what the real service checks, so a page that
// passes here sends what the service takes: a bearer token (401), a JSON
// content type on bodies (415), field types and limits and page numbers
// (400 `{"errors": [{"errorMessage"}]}`), known projects and imports (404).
//
// Import status follows the product's own words: CLIENT_UPLOAD from creation
// until enqueued (an upload does not change it), then QUEUED,
// PROJECT_IMPORT and DONE or ERROR. Only the tests move an import past
// QUEUED: by the status control, or by the auto clock they switch on.
//
// Uploads are read as a stream and only hashed, so models of any size pass
// without being held in memory.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { BadRequest, parseJson, sendBytes, sendEmpty, sendJson, sendText } from '../lib/http.mjs';
import { sendAuthenticationFailed } from './downloads.mjs';
import { bearerOf } from './identity.mjs';
import { PICTURES, defaultBreakdown, defaultProducts, demoProjects, documentPdf, newProject } from '../fixtures/quevant/data.mjs';

const BASE = '/service/gateway/orvel-manager';
const BLOBS = '/quevant-blobs/imports';
const CONTROL = '/__control/quevant';
// Pictures, documents and data-source pages the records point at: served
// without a token, as the page's <img> and the browser ask for them.
const ASSETS = '/quevant-assets';
const SAS_LIFETIME_MS = 60 * 60 * 1000;
const NAME_LIMIT = 100;
const PAGE_SIZE_LIMIT = 100;
const DEFAULT_PAGE_SIZE = 10;

// Where POST /__control/quevant/fail aims its one-use rule for each step.
const STEPS = {
  create: { method: 'POST', path: `${BASE}/project/*` },
  upload: { method: 'PUT', path: `${BLOBS}/*` },
  enqueue: { method: 'POST', path: `${BASE}/import/*` },
};

const ACTIVE = new Set(['QUEUED', 'PROJECT_IMPORT']);
const FINISHED = new Set(['DONE', 'ERROR']);
const FIGURES = ['carbon', 'carbonGFA', 'mappedObjects', 'unmappedObjects'];

const isJsonType = (value) => /^application\/json\s*(;|$)/i.test(value ?? '');
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const now = () => new Date().toISOString();
const copy = (value) => structuredClone(value);

// A refusal of a service route, answered the way the service words it.
class Refusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const refuse = (res, status, message) => sendJson(res, status, { errors: [{ errorMessage: message }] });

// A service route: the bearer token checked first, refusals thrown by the
// handler answered in the service's words.
function serviceRoute(handler) {
  return async (req, res, call) => {
    const token = bearerOf(req);
    if (!token) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    try {
      await handler(req, res, call, token);
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      refuse(res, e.status, e.message);
    }
  };
}

// The JSON object of a request body, or a thrown refusal.
function jsonObject(req, call) {
  if (!isJsonType(req.headers['content-type'])) throw new Refusal(415, 'the body must be application/json');
  let body;
  try {
    body = JSON.parse(call.text());
  } catch {
    throw new Refusal(400, 'the body is not valid JSON');
  }
  if (!isObject(body)) throw new Refusal(400, 'the body must be a JSON object');
  return body;
}

function onlyKeys(body, allowed) {
  const extra = Object.keys(body).filter((k) => !allowed.includes(k));
  if (extra.length) throw new Refusal(400, `unknown field(s): ${extra.join(', ')}`);
}

function checkName(name) {
  if (typeof name !== 'string') throw new Refusal(400, '"name" must be text');
  // Counted in UTF-16 units, as the page's field limit counts them.
  const length = name.trim().length;
  if (length < 1 || length > NAME_LIMIT) throw new Refusal(400, `"name" must be 1 to ${NAME_LIMIT} characters`);
}

function checkGfa(gfa) {
  if (!isNumber(gfa) || gfa < 1) throw new Refusal(400, '"gfa" must be a number of at least 1');
}

// A whole number >= 1 from the query, `fallback` when absent.
function pageNumber(query, key, fallback, limit = Infinity) {
  const text = query.get(key);
  if (text === null) return fallback;
  if (!/^\d+$/.test(text) || Number(text) < 1 || Number(text) > limit) {
    throw new Refusal(400, `"${key}" must be a whole number from 1${limit === Infinity ? '' : ` to ${limit}`}`);
  }
  return Number(text);
}

// A control body's JSON object (control routes answer plain {"error"}).
function controlObject(call) {
  const body = parseJson(call.body);
  if (!isObject(body)) throw new BadRequest('the body must be a JSON object');
  return body;
}

// What a project's state holds, empty.
function emptyState() {
  return {
    projects: new Map(), // id -> record, as the service answers it
    records: new Map(), // importId -> import record (the imports page's shape)
    projectOf: new Map(), // importId -> projectId
    order: new Map(), // projectId -> [importId], newest first
    exports: new Map(), // importId -> what the native export sent, in creation order
    breakdowns: new Map(), // projectId -> {groups, categories, types, instances, details}
    products: new Map(), // productId -> record, or {variants: [record, ...]}
  };
}

export function register(serverRouter, ctx) {
  let state = emptyState();
  let autoStepMs = 0;
  const timers = new Set();
  // The demo data set is laid out on the first request after start or
  // reset: its pictures' addresses need the port the server got.
  let demoDue = true;

  // Every route of this service sees the demo data set in place.
  const router = {};
  for (const method of ['get', 'post', 'put', 'delete']) {
    router[method] = (pattern, handler, options) =>
      serverRouter[method](pattern, (...args) => {
        if (demoDue) seedDemo();
        return handler(...args);
      }, options);
  }

  const stopClock = () => {
    for (const t of timers) clearTimeout(t);
    timers.clear();
  };

  ctx.onReset(() => {
    stopClock();
    autoStepMs = 0;
    state = emptyState();
    demoDue = true;
  });

  const asset = (name) => `${ctx.baseUrl()}${ASSETS}/${name}`;

  const projectOr404 = (id) => {
    const project = state.projects.get(id);
    if (!project) throw new Refusal(404, 'project not found');
    return project;
  };

  // Puts an import record at the top of its project's list.
  const addImport = (projectId, record) => {
    state.records.set(record.id, record);
    state.projectOf.set(record.id, projectId);
    const order = state.order.get(projectId) ?? [];
    state.order.set(projectId, [record.id, ...order.filter((id) => id !== record.id)]);
  };

  // Moves an import and keeps its project's record in step with it, as the
  // service does: the running imports, the last import and, once DONE, the
  // model's figures.
  function move(record, status, figures = {}) {
    record.status = status;
    record.updatedAt = now();
    for (const key of FIGURES) if (figures[key] !== undefined) record[key] = figures[key];
    const project = state.projects.get(state.projectOf.get(record.id));
    if (!project) return;
    const others = (Array.isArray(project.activeImports) ? project.activeImports : []).filter((a) => a?.id !== record.id);
    project.activeImports = ACTIVE.has(status) ? [...others, copy(record)] : others;
    if (!FINISHED.has(status)) return;
    project.lastImportedStatus = status;
    project.lastImportedFileName = record.originalFilename ?? null;
    project.lastImportedViewName = record.viewName ?? null;
    project.edited = now();
    if (status !== 'DONE') return;
    const gfa = isNumber(project.gfa) && project.gfa > 0 ? project.gfa : 1000;
    record.carbon ??= Math.round(gfa * 312.5);
    record.carbonGFA ??= Math.round((record.carbon / gfa) * 100) / 100;
    record.mappedObjects ??= 1240;
    record.unmappedObjects ??= 96;
    project.totalCarbon = record.carbon;
    project.totalCarbonGFA = record.carbonGFA;
    project.mappedObjects = record.mappedObjects;
    project.unmappedObjects = record.unmappedObjects;
    project.hasRevitData = true;
    giveDefaultBreakdown(project, record.carbon);
  }

  // A project synced without a seeded breakdown gets the default one, scaled
  // to its import, and the products it refers to (seeded ones are kept).
  function giveDefaultBreakdown(project, carbon) {
    if (state.breakdowns.has(project.id)) return;
    const gfa = isNumber(project.gfa) && project.gfa > 0 ? project.gfa : 1000;
    const { breakdown, dataSources } = defaultBreakdown({ carbon, gfa, asset });
    state.breakdowns.set(project.id, breakdown);
    if (!Array.isArray(project.dataSources) || project.dataSources.length === 0) project.dataSources = dataSources;
    for (const [id, product] of Object.entries(defaultProducts(asset, asset))) {
      if (!state.products.has(id)) state.products.set(id, product);
    }
  }

  function seedDemo() {
    demoDue = false;
    for (const { record, imports, synced } of demoProjects(asset)) {
      state.projects.set(record.id, record);
      for (const i of [...imports].reverse()) addImport(record.id, i);
      if (synced) giveDefaultBreakdown(record, synced.carbon);
    }
  }


  // The auto clock: an enqueued import moves one step per stepMs.
  function tick(record) {
    if (autoStepMs <= 0) return;
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (state.records.get(record.id) !== record) return;
      if (record.status === 'QUEUED') {
        move(record, 'PROJECT_IMPORT');
        tick(record);
      } else if (record.status === 'PROJECT_IMPORT') {
        move(record, 'DONE');
      }
    }, autoStepMs);
    timer.unref();
    timers.add(timer);
  }

  // ---- projects --------------------------------------------------------

  router.get(`${BASE}/project`, serviceRoute((req, res) => {
    sendJson(res, 200, [...state.projects.values()]);
  }));

  router.post(`${BASE}/project`, serviceRoute((req, res, call) => {
    const body = jsonObject(req, call);
    onlyKeys(body, ['name', 'gfa']);
    checkName(body.name);
    checkGfa(body.gfa);
    const id = `p-${randomBytes(6).toString('hex')}`;
    state.projects.set(id, newProject(id, body.name.trim(), body.gfa));
    // The answer is the new id as a JSON string.
    sendJson(res, 200, id);
  }));

  router.get(`${BASE}/project/:id`, serviceRoute((req, res, call) => {
    sendJson(res, 200, projectOr404(call.params.id));
  }));

  router.put(`${BASE}/project/:id`, serviceRoute((req, res, call) => {
    const project = projectOr404(call.params.id);
    const body = jsonObject(req, call);
    onlyKeys(body, ['name', 'gfa', 'budget']);
    if (body.name !== undefined) checkName(body.name);
    if (body.gfa !== undefined) checkGfa(body.gfa);
    if (body.budget !== undefined && body.budget !== null && !(isNumber(body.budget) && body.budget >= 0)) {
      throw new Refusal(400, '"budget" must be a number of at least 0 or null');
    }
    if (body.name !== undefined) project.name = body.name.trim();
    if (body.gfa !== undefined) project.gfa = body.gfa;
    if (body.budget !== undefined) project.budget = body.budget;
    project.edited = now();
    sendEmpty(res, 204);
  }));

  router.delete(`${BASE}/project/:id`, serviceRoute((req, res, call) => {
    projectOr404(call.params.id);
    state.projects.delete(call.params.id);
    state.order.delete(call.params.id);
    state.breakdowns.delete(call.params.id);
    sendEmpty(res, 204);
  }));

  router.get(`${BASE}/project/:id/imports`, serviceRoute((req, res, call) => {
    projectOr404(call.params.id);
    const page = pageNumber(call.query, 'page', 1);
    const pageSize = pageNumber(call.query, 'pageSize', DEFAULT_PAGE_SIZE, PAGE_SIZE_LIMIT);
    const all = (state.order.get(call.params.id) ?? []).map((id) => state.records.get(id));
    const totalPages = Math.max(1, Math.ceil(all.length / pageSize));
    sendJson(res, 200, { data: all.slice((page - 1) * pageSize, page * pageSize), meta: { page, totalPages } });
  }));

  // ---- the breakdown of the synced model --------------------------------

  const breakdownOf = (id) => {
    projectOr404(id);
    return state.breakdowns.get(id) ?? {};
  };

  // A required, non-empty query parameter.
  const nameParam = (query, key) => {
    const value = query.get(key);
    if (value === null || value === '') throw new Refusal(400, `"${key}" is required`);
    return value;
  };

  router.get(`${BASE}/project/:id/group`, serviceRoute((req, res, call) => {
    sendJson(res, 200, breakdownOf(call.params.id).groups ?? []);
  }));

  router.get(`${BASE}/project/:id/categories`, serviceRoute((req, res, call) => {
    sendJson(res, 200, breakdownOf(call.params.id).categories ?? []);
  }));

  // An unknown category or type name is an empty list, as on the service.
  router.get(`${BASE}/project/:id/types`, serviceRoute((req, res, call) => {
    const types = breakdownOf(call.params.id).types ?? {};
    const name = nameParam(call.query, 'categoryName');
    sendJson(res, 200, Object.hasOwn(types, name) ? types[name] : []);
  }));

  router.get(`${BASE}/project/:id/instances`, serviceRoute((req, res, call) => {
    const instances = breakdownOf(call.params.id).instances ?? {};
    const name = nameParam(call.query, 'typeName');
    sendJson(res, 200, Object.hasOwn(instances, name) ? instances[name] : []);
  }));

  router.get(`${BASE}/project/:id/instances/:instanceId`, serviceRoute((req, res, call) => {
    const details = breakdownOf(call.params.id).details ?? {};
    if (!Object.hasOwn(details, call.params.instanceId)) throw new Refusal(404, 'instance not found');
    sendJson(res, 200, details[call.params.instanceId]);
  }));

  // A product, or one of its variants. The page leaves variant 0 out of the
  // address (it is the product itself), so `variantIndex=0` is refused.
  router.get(`${BASE}/product/:productId`, serviceRoute((req, res, call) => {
    const product = state.products.get(call.params.productId);
    if (!product) throw new Refusal(404, 'product not found');
    const text = call.query.get('variantIndex');
    const variants = Array.isArray(product.variants) ? product.variants : [product];
    if (text === null) return sendJson(res, 200, variants[0]);
    if (!/^\d+$/.test(text) || Number(text) < 1) throw new Refusal(400, '"variantIndex" must be a whole number of at least 1');
    const variant = variants[Number(text)];
    if (!variant) throw new Refusal(404, 'product variant not found');
    sendJson(res, 200, variant);
  }));

  // ---- the native export's import --------------------------------------

  // The project is not looked up: the export's own tests use ids they never
  // seed, and the program only reads the import id and address back.
  router.post(`${BASE}/project/:projectId/import`, (req, res, call) => {
    const token = bearerOf(req);
    if (!token) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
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
    const created = now();
    addImport(call.params.projectId, {
      id: importId,
      status: 'CLIENT_UPLOAD',
      originalFilename: body.fileName,
      viewName: body.view,
      createdAt: created,
      updatedAt: created,
      carbon: null,
      carbonGFA: null,
      mappedObjects: null,
      unmappedObjects: null,
    });
    state.exports.set(importId, {
      importId,
      projectId: call.params.projectId,
      fileName: body.fileName,
      view: body.view,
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
      const record = state.exports.get(call.params.importId);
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
    const token = bearerOf(req);
    if (!token) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    const sent = state.exports.get(call.params.importId);
    if (!sent) return sendJson(res, 404, { error: 'import not found' });
    const record = state.records.get(sent.importId);
    sent.tokens.push({ step: 'enqueue', token });
    if (!sent.upload) return sendJson(res, 409, { error: 'nothing has been uploaded for this import' });
    if (record.status !== 'CLIENT_UPLOAD') return sendJson(res, 409, { error: `the import is already ${record.status}` });
    move(record, 'QUEUED');
    tick(record);
    sendJson(res, 202, { importId: sent.importId, status: record.status });
  });

  router.get(`${BASE}/import/:importId/status`, (req, res, call) => {
    const token = bearerOf(req);
    if (!token) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    const record = state.records.get(call.params.importId);
    if (!record) return sendJson(res, 404, { error: 'import not found' });
    state.exports.get(record.id)?.tokens.push({ step: 'status', token });
    sendJson(res, 200, { status: record.status });
  });

  // ---- controls --------------------------------------------------------

  // The native export's imports, in creation order.
  router.get(`${CONTROL}/imports`, (req, res) => {
    const view = [...state.exports.values()].map(({ sig, ...shown }) => ({
      ...shown,
      status: state.records.get(shown.importId)?.status,
    }));
    // Keys in the order they always had.
    sendJson(res, 200, view.map((v) => ({
      importId: v.importId, projectId: v.projectId, fileName: v.fileName, view: v.view, status: v.status,
      putFileUrl: v.putFileUrl, upload: v.upload, tokens: v.tokens,
    })));
  });

  // The next request of one step answers `status` (and `body`, text or JSON,
  // with `content_type` when given) instead of the service: a one-use rule.
  router.post(`${CONTROL}/fail`, (req, res, call) => {
    const input = call.json();
    if (!Object.hasOwn(STEPS, input?.step)) throw new BadRequest(`"step" must be one of ${Object.keys(STEPS).join(', ')}`);
    if (input.status === undefined) throw new BadRequest('"status" is required');
    const { status, body, content_type } = input;
    ctx.addRule({ ...STEPS[input.step], status, body, content_type, times: 1 });
    sendJson(res, 200, { ok: true });
  });

  router.get(`${CONTROL}/projects`, (req, res) => sendJson(res, 200, [...state.projects.values()]));

  // Adds or replaces records by id, as given (any fields).
  router.post(`${CONTROL}/projects`, (req, res, call) => {
    const { projects } = controlObject(call);
    if (!Array.isArray(projects) || !projects.every((p) => isObject(p) && typeof p.id === 'string' && p.id !== '')) {
      throw new BadRequest('"projects" is a list of records, each with a non-empty text "id"');
    }
    for (const p of projects) state.projects.set(p.id, copy(p));
    sendJson(res, 200, { ok: true, ids: projects.map((p) => p.id) });
  });

  // Replaces a project's imports (newest first, as given).
  router.post(`${CONTROL}/projects/:id/imports`, (req, res, call) => {
    const projectId = call.params.id;
    if (!state.projects.has(projectId)) return sendJson(res, 404, { error: 'project not found' });
    const { imports } = controlObject(call);
    if (!Array.isArray(imports) || !imports.every((i) => isObject(i) && typeof i.id === 'string' && i.id !== '' && typeof i.status === 'string')) {
      throw new BadRequest('"imports" is a list of records, each with a non-empty text "id" and a text "status"');
    }
    for (const id of state.order.get(projectId) ?? []) {
      if (!state.exports.has(id)) {
        state.records.delete(id);
        state.projectOf.delete(id);
      }
    }
    state.order.set(projectId, []);
    for (const record of [...imports].reverse()) addImport(projectId, copy(record));
    sendJson(res, 200, { ok: true });
  });

  // Moves an import (seeded or exported); the figures land on the import
  // and, once DONE, on its project.
  router.post(`${CONTROL}/imports/:importId/status`, (req, res, call) => {
    const record = state.records.get(call.params.importId);
    if (!record) return sendJson(res, 404, { error: 'import not found' });
    const body = controlObject(call);
    if (typeof body.status !== 'string' || body.status === '') throw new BadRequest('"status" must be non-empty text');
    for (const key of FIGURES) {
      if (body[key] !== undefined && body[key] !== null && !isNumber(body[key])) throw new BadRequest(`"${key}" must be a number`);
    }
    move(record, body.status, body);
    sendJson(res, 200, { ok: true, import: record });
  });

  // The auto clock: every import enqueued from now on moves QUEUED ->
  // PROJECT_IMPORT -> DONE one step per stepMs (0 stops it and every
  // pending step).
  router.post(`${CONTROL}/auto`, (req, res, call) => {
    const { stepMs } = controlObject(call);
    if (!Number.isInteger(stepMs) || stepMs < 0) throw new BadRequest('"stepMs" must be a whole number >= 0');
    autoStepMs = stepMs;
    if (stepMs === 0) stopClock();
    sendJson(res, 200, { ok: true, stepMs });
  });

  // Everything this service holds goes, the demo data set too, until the
  // next reset: for tests that want an empty service.
  router.post(`${CONTROL}/clear`, (req, res) => {
    state = emptyState();
    sendJson(res, 200, { ok: true });
  });

  // Seeds (parts of) a project's breakdown: a list or name -> list part
  // given replaces what was there under that key; parts left out stay.
  router.post(`${CONTROL}/projects/:id/breakdown`, (req, res, call) => {
    if (!state.projects.has(call.params.id)) return sendJson(res, 404, { error: 'project not found' });
    const body = controlObject(call);
    const lists = ['groups', 'categories'];
    const maps = { types: Array.isArray, instances: Array.isArray, details: isObject };
    const unknown = Object.keys(body).filter((k) => !lists.includes(k) && !Object.hasOwn(maps, k));
    if (unknown.length) throw new BadRequest(`unknown part(s): ${unknown.join(', ')}`);
    for (const key of lists) if (body[key] !== undefined && !Array.isArray(body[key])) throw new BadRequest(`"${key}" is a list`);
    for (const [key, valid] of Object.entries(maps)) {
      if (body[key] !== undefined && !(isObject(body[key]) && Object.values(body[key]).every(valid))) {
        throw new BadRequest(`"${key}" is an object of ${key === 'details' ? 'records' : 'lists'} by name`);
      }
    }
    const breakdown = state.breakdowns.get(call.params.id) ?? {};
    for (const key of lists) if (body[key] !== undefined) breakdown[key] = copy(body[key]);
    for (const key of Object.keys(maps)) if (body[key] !== undefined) breakdown[key] = { ...breakdown[key], ...copy(body[key]) };
    state.breakdowns.set(call.params.id, breakdown);
    sendJson(res, 200, { ok: true });
  });

  // Adds or replaces products by id: a record, or {variants: [record, ...]}
  // (variant 0 is what the product's own address answers).
  router.post(`${CONTROL}/products`, (req, res, call) => {
    const { products } = controlObject(call);
    const valid = (p) => isObject(p) && (p.variants === undefined || (Array.isArray(p.variants) && p.variants.length > 0 && p.variants.every(isObject)));
    if (!isObject(products) || !Object.values(products).every(valid)) {
      throw new BadRequest('"products" is an object of records by id, each a record or {"variants": [record, ...]}');
    }
    for (const [id, product] of Object.entries(products)) state.products.set(id, copy(product));
    sendJson(res, 200, { ok: true, ids: Object.keys(products) });
  });

  // The pictures, documents and data-source pages of the records.
  router.get(`${ASSETS}/*`, (req, res, call) => {
    const name = call.params['*'];
    if (Object.hasOwn(PICTURES, name)) return sendText(res, 200, PICTURES[name], 'image/svg+xml');
    let m = /^documents\/([\w.-]+)\.pdf$/.exec(name);
    if (m) return sendBytes(res, 200, documentPdf(m[1]), 'application/pdf');
    m = /^sources\/([\w-]+)$/.exec(name);
    if (m) return sendText(res, 200, `<!doctype html><title>${m[1]}</title><h1>${m[1]}</h1>\n`, 'text/html; charset=utf-8');
    sendJson(res, 404, { error: 'not found' });
  });
}
