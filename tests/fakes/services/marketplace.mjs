// The marketplace search and the product gateway as the Discover pages use
// them: product search with paging and facets, categories, file types,
// product details, 3D previews (a zipped OBJ) and download addresses. The
// addresses point at the product files of downloads.mjs (`/files/<name>`,
// bearer required), which are filled with this catalogue's files on demand.
//
// Control (under /__control/marketplace/): `gate` holds matching requests
// until `release`; `fail` answers matching requests with an error instead.
import { readFileSync } from 'node:fs';
import { BadRequest, parseJson, sendBytes, sendJson } from '../lib/http.mjs';
import { heldAnswers } from '../lib/held_answers.mjs';
import { bearerOf } from './identity.mjs';

const FIXTURES = new URL('../fixtures/discover/', import.meta.url);
const fixture = (name) => readFileSync(new URL(name, FIXTURES));

export const FILE_TYPES = [
  { uniqueIdentifier: '85ea1736-77c4-4c22-88e9-fb83788fc64a', name: 'Revit' },
  { uniqueIdentifier: 'f9498335-b378-4f1d-95c6-fb0bf33f40db', name: 'Revit family type catalog' },
  { uniqueIdentifier: 'ab037b43-c468-41a9-8380-757e4d3ff607', name: 'AutoCAD' },
  { uniqueIdentifier: 'c6b9eebe-6263-4535-8d58-554b4e19a3a8', name: 'SketchUp' },
  { uniqueIdentifier: '3b0f1f5e-2d7c-4c55-9a61-0c2f7e6d8a11', name: 'PDF' },
];
const [REVIT, CATALOG, AUTOCAD, SKETCHUP, PDF] = FILE_TYPES.map((t) => t.uniqueIdentifier);

const CATEGORIES = [
  { code: 'doors', name: 'Doors', children: [{ code: 'interior-doors', name: 'Interior Doors' }, { code: 'exterior-doors', name: 'Exterior Doors' }] },
  { code: 'furniture', name: 'Furniture', children: [{ code: 'chairs', name: 'Chairs' }, { code: 'tables', name: 'Tables' }] },
  { code: 'sanitary', name: 'Sanitary', children: [{ code: 'basins', name: 'Basins' }] },
];

// Products whose families come with a type catalog, one per encoding.
const CATALOG_PRODUCTS = [
  ['door-oak', 'Oak Door', 'doors', 'interior-doors', 'Oak Door', 'utf16le-bom.txt'],
  ['door-steel', 'Steel Door', 'doors', 'exterior-doors', 'Steel Door', 'utf16le.txt'],
  ['basin-round', 'Round Basin', 'sanitary', 'basins', 'Round Basin', 'utf8-bom.txt'],
  ['chair-beech', 'Beech Chair', 'furniture', 'chairs', 'Beech Chair', 'windows-1252.txt'],
  ['door-broken', 'Broken Door', 'doors', 'interior-doors', 'Broken Door', 'missing-typename.txt'],
];

const BRANDS = [
  { id: 'brand-1', name: 'Nordwood', permalink: 'nordwood' },
  { id: 'brand-2', name: 'Stålverk', permalink: 'stalverk' },
];

const enc = encodeURIComponent;

// The catalogue: the products above plus generated ones, so that a plain
// search has three pages (48, 48 and the rest).
function buildCatalogue() {
  const products = [];
  const files = new Map(); // file name -> bytes
  const add = (p) => products.push(p);
  for (const [slug, name, category, sub, family, catalog] of CATALOG_PRODUCTS) {
    const id = `p-${slug}`;
    const brand = BRANDS[products.length % BRANDS.length];
    const rfa = `${family}.rfa`;
    const txt = `${family}.txt`;
    files.set(rfa, Buffer.from(`RFA family: ${family}\n`.repeat(16), 'utf8'));
    files.set(txt, fixture(`catalogs/${catalog}`));
    add({
      id, name, permalink: slug, brand, category, sub, hasPreview: true,
      files: [
        { id: `${id}-rfa`, name: rfa, description: `${name}, Revit family`, languageCode: 'en', fileType: { id: REVIT.toUpperCase(), name: 'Revit' } },
        { id: `${id}-txt`, name: txt, description: 'Type catalog', languageCode: null, fileType: { id: CATALOG, name: 'Revit family type catalog' } },
        { id: `${id}-dwg`, name: `${family}.dwg`, description: null, languageCode: 'da', fileType: { id: AUTOCAD, name: 'AutoCAD' } },
      ],
    });
    files.set(`${family}.dwg`, Buffer.from(`AC1032 ${family}`, 'utf8'));
  }
  // A family whose catalog differs in case: not its catalog.
  files.set('Gate.rfa', Buffer.from('RFA family: Gate\n', 'utf8'));
  files.set('gate.txt', fixture('catalogs/utf16le-bom.txt'));
  add({
    id: 'p-gate', name: 'Garden Gate', permalink: 'garden-gate', brand: BRANDS[0], category: 'doors', sub: 'exterior-doors', hasPreview: false,
    files: [
      { id: 'p-gate-rfa', name: 'Gate.rfa', description: null, languageCode: 'xx-invalid-', fileType: { id: REVIT, name: 'Revit' } },
      { id: 'p-gate-txt', name: 'gate.txt', description: null, languageCode: null, fileType: { id: CATALOG, name: 'Revit family type catalog' } },
    ],
  });
  for (let i = 1; products.length < 130; i++) {
    const kind = ['Table', 'Chair', 'Shelf', 'Sink'][i % 4];
    const [category, sub] = kind === 'Sink' ? ['sanitary', 'basins'] : ['furniture', kind === 'Chair' ? 'chairs' : 'tables'];
    const id = `p-gen-${String(i).padStart(3, '0')}`;
    const file = `${kind} ${i}.${i % 3 === 0 ? 'skp' : 'pdf'}`;
    files.set(file, Buffer.from(`${kind} ${i}\n`, 'utf8'));
    add({
      id, name: `${kind} ${i}`, permalink: `${kind.toLowerCase()}-${i}`, brand: BRANDS[i % 2], category, sub, hasPreview: i % 5 === 0,
      files: [{ id: `${id}-f`, name: file, description: null, languageCode: 'sv', fileType: i % 3 === 0 ? { id: SKETCHUP, name: 'SketchUp' } : { id: PDF, name: 'PDF' } }],
    });
  }
  return { products, files };
}

function matches(product, query, { ignoreFileTypes = false, ignoreCategory = false } = {}) {
  const text = query.get('fullText');
  if (text) {
    const hay = `${product.name} ${product.brand.name}`.toLowerCase();
    if (!text.toLowerCase().split(/\s+/).filter(Boolean).every((w) => hay.includes(w))) return false;
  }
  const types = query.getAll('fileType.uniqueidentifiers').map((t) => t.toLowerCase());
  if (!ignoreFileTypes && types.length > 0 && !product.files.some((f) => types.includes(f.fileType.id.toLowerCase()))) return false;
  const codes = query.getAll('category.codes');
  if (!ignoreCategory && codes.length > 0 && !codes.some((c) => c === product.category || c === product.sub)) return false;
  return true;
}

const SEARCH_KEYS = new Set(['projectLocationCountryIsoCode', 'fullText', 'fileType.uniqueidentifiers', 'category.codes', 'pageSize', 'page']);

// A search query the page built: the location always first, nothing unknown.
function checkSearchQuery(query, { paged }) {
  const keys = [...query.keys()];
  if (keys[0] !== 'projectLocationCountryIsoCode') throw new BadRequest('"projectLocationCountryIsoCode" must come first');
  const location = query.get('projectLocationCountryIsoCode');
  if (location !== 'null' && !/^[A-Z]{2}$/.test(location)) throw new BadRequest('"projectLocationCountryIsoCode" is an upper-case ISO code or "null"');
  for (const key of keys) if (!SEARCH_KEYS.has(key)) throw new BadRequest(`unknown query parameter "${key}"`);
  if (!paged && (query.has('page') || query.has('pageSize'))) throw new BadRequest('this facet takes no paging');
  for (const key of ['page', 'pageSize']) {
    if (query.has(key) && !/^[1-9]\d{0,3}$/.test(query.get(key))) throw new BadRequest(`"${key}" must be a positive number`);
  }
}

const ROUTES = ['products', 'categories', 'filetypes', 'details', 'previews', 'binaryUrls', 'preview-file'];

export function register(router, ctx) {
  let catalogue = buildCatalogue();
  const held = heldAnswers(router, { prefix: '/__control/marketplace', routes: ROUTES, failure: { error: 'injected failure' } });
  const admit = held.admit;
  let seeded = new Set(); // file names known to be in downloads.mjs since the last reset
  ctx.onReset(() => {
    held.reset();
    catalogue = buildCatalogue();
    seeded = new Set();
  });

  const signedIn = (req, res) => {
    if (bearerOf(req)) return true;
    sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    return false;
  };

  const api = (method, path, route, handler) =>
    router[method](path, async (req, res, call) => {
      if (route !== 'preview-file' && !signedIn(req, res)) return;
      if (!(await admit(route, req, res, call.query))) return;
      await handler(req, res, call);
    });

  const summary = (p) => ({
    id: p.id,
    name: p.name,
    permalink: p.permalink,
    brand: { ...p.brand, imageUrl: `${ctx.baseUrl()}/web/publish/brands/${p.brand.id}.png` },
    defaultImageUrl400x400: `${ctx.baseUrl()}/web/publish/images/${p.id}/0?width=400&height=400`,
    imageUrl: `${ctx.baseUrl()}/web/publish/images/${p.id}/0?width=80&height=80`,
    hasPreview: p.hasPreview,
  });

  api('get', '/search2/v1/products', 'products', (req, res, call) => {
    checkSearchQuery(call.query, { paged: true });
    const found = catalogue.products.filter((p) => matches(p, call.query));
    const pageSize = Number(call.query.get('pageSize') ?? 48);
    const page = Number(call.query.get('page') ?? 1);
    const totalPages = Math.ceil(found.length / pageSize);
    sendJson(res, 200, {
      data: found.slice((page - 1) * pageSize, page * pageSize).map(summary),
      meta: { page, totalPages, totalCount: found.length },
    });
  });

  api('get', '/search2/v1/products/filters/categories', 'categories', (req, res, call) => {
    const filtered = [...call.query.keys()].length > 0;
    if (filtered) checkSearchQuery(call.query, { paged: false });
    const found = catalogue.products.filter((p) => !filtered || matches(p, call.query, { ignoreCategory: true }));
    const codes = call.query.getAll('category.codes');
    const data = CATEGORIES.filter((c) => !filtered || codes.length === 0 || codes.includes(c.code))
      .map((c) => ({
        code: c.code,
        name: c.name,
        numberOfProducts: found.filter((p) => p.category === c.code).length,
        children: c.children
          .map((s) => ({ ...s, numberOfProducts: found.filter((p) => p.sub === s.code).length }))
          .filter((s) => !filtered || s.numberOfProducts > 0),
      }))
      .filter((c) => !filtered || c.numberOfProducts > 0);
    sendJson(res, 200, { data });
  });

  api('get', '/search2/v1/products/filters/filetypes', 'filetypes', (req, res, call) => {
    const filtered = [...call.query.keys()].length > 0;
    if (filtered) checkSearchQuery(call.query, { paged: false });
    const found = catalogue.products.filter((p) => !filtered || matches(p, call.query, { ignoreFileTypes: true }));
    const data = FILE_TYPES.map((t) => ({
      ...t,
      numberOfProducts: found.filter((p) => p.files.some((f) => f.fileType.id.toLowerCase() === t.uniqueIdentifier)).length,
    })).filter((t) => !filtered || t.numberOfProducts > 0);
    sendJson(res, 200, { data });
  });

  const productById = (id) => catalogue.products.find((p) => p.id === id);

  api('get', '/products/details', 'details', (req, res, call) => {
    const brand = call.query.get('brandPermalink');
    const permalink = call.query.get('productPermalink');
    const p = catalogue.products.find((x) => x.brand.permalink === brand && x.permalink === permalink);
    if (!p) return sendJson(res, 404, { error: 'product not found' });
    sendJson(res, 200, {
      id: p.id,
      name: p.name,
      description: `<p>${p.name} by <b>${p.brand.name}</b>.</p><script>window.__injected = true</script>`,
      images: [0, 1, 2].map((n) => ({
        urlTemplate: `{+publishcontentapibaseurl}/images/${p.id}/${n}?width={width}&height={height}`,
        order: n,
      })),
      materialMain: { name: 'Oak' },
      materialSecondary: null,
      width: 900,
      height: 2100,
      depth: 40,
      length: null,
      weight: 32.5,
      files: p.files,
    });
  });

  api('get', '/products/:productId/previews', 'previews', (req, res, call) => {
    const p = productById(call.params.productId);
    if (!p) return sendJson(res, 404, { error: 'product not found' });
    const previews = p.hasPreview
      ? [
          { url: `{+admincontentbaseurl}/previews/${enc(p.id)}/model.zip`, type: 'ObjZip', name: `${p.name} (OBJ)` },
          { url: `{+admincontentbaseurl}/previews/${enc(p.id)}/model.zip?variant=y-up`, type: 'Obj', name: `${p.name} (Y up)` },
        ]
      : [];
    sendJson(res, 200, { productName: p.name, previews });
  });

  // Copies the requested files into downloads.mjs through its control route
  // the first time an address for them is handed out after a reset (a test
  // that wants other bytes replaces them after that).
  async function ensureDownloadable(names) {
    for (const name of names) {
      if (seeded.has(name)) continue;
      const put = await fetch(`${ctx.baseUrl()}/__control/downloads/files/${enc(name)}`, {
        method: 'POST',
        body: catalogue.files.get(name),
      });
      if (!put.ok) throw new Error(`could not seed ${name}: ${put.status}`);
      seeded.add(name);
    }
  }

  api('post', '/products/:productId/binaryUrls', 'binaryUrls', async (req, res, call) => {
    const p = productById(call.params.productId);
    if (!p) return sendJson(res, 404, { error: 'product not found' });
    const body = parseJson(call.body);
    const ids = body?.fileIds;
    if (!Array.isArray(ids) || ids.length === 0 || !ids.every((id) => typeof id === 'string')) {
      throw new BadRequest('"fileIds" must be a non-empty list of file ids');
    }
    const files = ids.map((id) => p.files.find((f) => f.id === id));
    if (files.some((f) => !f)) return sendJson(res, 404, { error: 'file not found in this product' });
    await ensureDownloadable(files.map((f) => f.name));
    sendJson(res, 200, { fileUrls: files.map((f) => ({ url: `${ctx.baseUrl()}/files/${enc(f.name)}` })) });
  });

  // Public content (no bearer): preview archives, product and brand pictures.
  api('get', '/web/publish/previews/:productId/model.zip', 'preview-file', (req, res, call) => {
    if (!productById(call.params.productId)?.hasPreview) return sendJson(res, 404, { error: 'no preview' });
    sendBytes(res, 200, fixture('cube-obj.zip'), 'application/zip');
  });
  const PNG = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );
  router.get('/web/publish/images/:productId/:n', (req, res) => sendBytes(res, 200, PNG, 'image/png'));
  router.get('/web/publish/brands/:name', (req, res) => sendBytes(res, 200, PNG, 'image/png'));
}
