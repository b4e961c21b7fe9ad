// The fake marketplace and product gateway over real sockets: paged search
// with facets, details and previews, download addresses served by the
// downloads service, the catalog fixtures' bytes, gates and failures.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';

const TOKEN = 'tok-1';
let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(() => call('POST', '/__control/reset'));

async function call(method, path, { token = TOKEN, json, signal } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (json !== undefined) headers['content-type'] = 'application/json';
  const url = path.startsWith('http') ? path : app.baseUrl + path;
  const res = await fetch(url, { method, headers, body: json !== undefined ? JSON.stringify(json) : undefined, signal });
  const bytes = Buffer.from(await res.arrayBuffer());
  return { status: res.status, type: res.headers.get('content-type'), bytes, json: () => JSON.parse(bytes.toString('utf8')) };
}
const search = (query) => call('GET', `/search2/v1/products?${new URLSearchParams(query)}`);
const control = async (path, json) => (await call('POST', `/__control/marketplace/${path}`, { json })).json();
async function waitFor(what, check) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never saw ${what}`);
}

test('search pages by 48 with totalPages, filters by text, file type and (sub-)category', async () => {
  const pages = [];
  for (const page of ['1', '2', '3']) {
    const answer = await search([['projectLocationCountryIsoCode', 'null'], ['pageSize', '48'], ['page', page]]);
    assert.equal(answer.status, 200);
    pages.push(answer.json());
  }
  assert.deepEqual(pages.map((p) => [p.data.length, p.meta]), [
    [48, { page: 1, totalPages: 3, totalCount: 130 }],
    [48, { page: 2, totalPages: 3, totalCount: 130 }],
    [34, { page: 3, totalPages: 3, totalCount: 130 }],
  ]);
  assert.equal(new Set(pages.flatMap((p) => p.data.map((d) => d.id))).size, 130, 'no product on two pages');
  const first = pages[0].data[0];
  assert.deepEqual(Object.keys(first), ['id', 'name', 'permalink', 'brand', 'defaultImageUrl400x400', 'imageUrl', 'hasPreview']);

  const cases = [
    [[['projectLocationCountryIsoCode', 'SE'], ['fullText', 'oak door']], ['p-door-oak']],
    [[['projectLocationCountryIsoCode', 'null'], ['category.codes', 'exterior-doors']], ['p-door-steel', 'p-gate']],
    [[['projectLocationCountryIsoCode', 'null'], ['fileType.uniqueidentifiers', 'ab037b43-c468-41a9-8380-757e4d3ff607'], ['category.codes', 'sanitary']], ['p-basin-round']],
    [[['projectLocationCountryIsoCode', 'null'], ['fullText', 'nothing like this']], []],
  ];
  for (const [query, ids] of cases) {
    const answer = (await search(query)).json();
    assert.deepEqual(answer.data.map((p) => p.id), ids, JSON.stringify(query));
    assert.equal(answer.meta.totalCount, ids.length);
  }
  assert.equal((await search([['projectLocationCountryIsoCode', 'null'], ['fullText', 'zzz']])).json().meta.totalPages, 0);

  // Queries the page must never send.
  for (const query of [[['fullText', 'door']], [['fullText', 'a'], ['projectLocationCountryIsoCode', 'null']], [['projectLocationCountryIsoCode', 'se']], [['projectLocationCountryIsoCode', 'null'], ['categoryCodes', 'x']]]) {
    assert.equal((await search(query)).status, 400, JSON.stringify(query));
  }
  assert.equal((await call('GET', '/search2/v1/products?projectLocationCountryIsoCode=null', { token: '' })).status, 401);
});

test('facets: every category and file type unfiltered; counts of the matching products when filtered', async () => {
  const all = (await call('GET', '/search2/v1/products/filters/categories')).json().data;
  assert.deepEqual(all.map((c) => c.code), ['doors', 'furniture', 'sanitary']);
  assert.deepEqual(all[0].children.map((c) => [c.code, c.numberOfProducts]), [['interior-doors', 2], ['exterior-doors', 2]]);
  const doors = (await call('GET', '/search2/v1/products/filters/categories?projectLocationCountryIsoCode=null&fullText=oak&category.codes=doors')).json().data;
  assert.deepEqual(doors.map((c) => [c.code, c.children.map((s) => [s.code, s.numberOfProducts])]), [['doors', [['interior-doors', 1]]]]);

  const types = (await call('GET', '/search2/v1/products/filters/filetypes')).json().data;
  assert.equal(types.length, 5);
  assert.deepEqual(Object.keys(types[0]), ['uniqueIdentifier', 'name', 'numberOfProducts']);
  const doorTypes = (await call('GET', '/search2/v1/products/filters/filetypes?projectLocationCountryIsoCode=null&category.codes=doors')).json().data;
  assert.deepEqual(doorTypes.map((t) => [t.name, t.numberOfProducts]), [['Revit', 4], ['Revit family type catalog', 4], ['AutoCAD', 3]]);
  assert.equal((await call('GET', '/search2/v1/products/filters/filetypes?projectLocationCountryIsoCode=null&page=1')).status, 400);
});

test('details, previews with their placeholders, and the zipped OBJ preview', async () => {
  const details = await call('GET', '/products/details?brandPermalink=nordwood&productPermalink=door-oak');
  assert.equal(details.status, 200);
  const body = details.json();
  assert.deepEqual(body.files.map((f) => f.name), ['Oak Door.rfa', 'Oak Door.txt', 'Oak Door.dwg']);
  assert.match(body.images[0].urlTemplate, /^\{\+publishcontentapibaseurl\}\/images\/.*\{width\}.*\{height\}/);
  assert.equal((await call('GET', '/products/details?brandPermalink=stalverk&productPermalink=door-oak')).status, 404);

  const previews = (await call('GET', '/products/p-door-oak/previews')).json();
  assert.equal(previews.productName, 'Oak Door');
  assert.deepEqual(previews.previews.map((p) => p.type), ['ObjZip', 'Obj']);
  const zipUrl = previews.previews[0].url.replace('{+admincontentbaseurl}', `${app.baseUrl}/web/publish`);
  const zip = await call('GET', zipUrl, { token: '' });
  assert.deepEqual([zip.status, zip.type], [200, 'application/zip']);
  assert.equal(zip.bytes.readUInt32LE(0), 0x04034b50);
  assert.match(zip.bytes.toString('latin1'), /cube\.obj/);
  assert.deepEqual((await call('GET', '/products/p-gate/previews')).json().previews, []);
});

test('binaryUrls answers addresses in the order asked; the downloads service serves them with a bearer', async () => {
  const answer = await call('POST', '/products/p-door-oak/binaryUrls', { json: { fileIds: ['p-door-oak-txt', 'p-door-oak-rfa'] } });
  assert.equal(answer.status, 200);
  const urls = answer.json().fileUrls.map((f) => f.url);
  assert.deepEqual(urls, [`${app.baseUrl}/files/Oak%20Door.txt`, `${app.baseUrl}/files/Oak%20Door.rfa`]);
  const catalog = await call('GET', urls[0]);
  assert.equal(catalog.status, 200);
  assert.ok(catalog.bytes.equals(readFileSync(new URL('../fixtures/discover/catalogs/utf16le-bom.txt', import.meta.url))));
  assert.equal((await call('GET', urls[0], { token: '' })).status, 401);

  for (const [what, path, json, status] of [
    ['another product\'s file', '/products/p-door-oak/binaryUrls', { fileIds: ['p-gate-rfa'] }, 404],
    ['an unknown product', '/products/nope/binaryUrls', { fileIds: ['x'] }, 404],
    ['no ids', '/products/p-door-oak/binaryUrls', { fileIds: [] }, 400],
    ['not a list', '/products/p-door-oak/binaryUrls', { fileIds: 'p-door-oak-rfa' }, 400],
  ]) {
    assert.equal((await call('POST', path, { json })).status, status, what);
  }
});

test('a gate holds matching requests until released; failures answer instead; reset clears both', async () => {
  await control('gate', { route: 'products', query: { fullText: 'oak' } });
  const held = search([['projectLocationCountryIsoCode', 'null'], ['fullText', 'oak']]);
  const abort = new AbortController();
  const givenUp = call('GET', `/search2/v1/products?projectLocationCountryIsoCode=null&fullText=oak`, { signal: abort.signal });
  const waiting = async () => (await call('GET', '/__control/marketplace/gate')).json().waiting;
  await waitFor('two held searches', async () => (await waiting()).length === 2);
  assert.equal((await search([['projectLocationCountryIsoCode', 'null'], ['fullText', 'door']])).status, 200, 'another query passes');
  abort.abort();
  await assert.rejects(givenUp);
  await waitFor('the given-up search gone', async () => (await waiting()).length === 1);
  assert.deepEqual(await control('release', { route: 'products', query: { fullText: 'oak' } }), { ok: true, released: 1 });
  const answer = await held;
  assert.deepEqual(answer.json().data.map((p) => p.id), ['p-door-oak']);

  await control('fail', { route: 'binaryUrls', status: 503, times: 1 });
  const body = { json: { fileIds: ['p-door-oak-rfa'] } };
  assert.equal((await call('POST', '/products/p-door-oak/binaryUrls', body)).status, 503);
  assert.equal((await call('POST', '/products/p-door-oak/binaryUrls', body)).status, 200, 'one use only');

  await control('gate', { route: 'details' });
  const dropped = call('GET', '/products/details?brandPermalink=nordwood&productPermalink=door-oak');
  await waitFor('a held details request', async () => (await waiting()).length === 1);
  await control('fail', { route: 'products', status: 500 });
  await call('POST', '/__control/reset');
  await assert.rejects(dropped);
  assert.equal((await search([['projectLocationCountryIsoCode', 'null']])).status, 200, 'the failure is gone');

  for (const bad of [{ route: 'nope', status: 500 }, { route: 'products', status: 200 }, { route: 'products', status: 500, times: 0 }]) {
    assert.equal((await call('POST', '/__control/marketplace/fail', { json: bad })).status, 400, JSON.stringify(bad));
  }
});
