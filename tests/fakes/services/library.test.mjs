// The fake library service over real sockets: libraries with permissions,
// users and invitations (with the refusals), the member's invitations,
// cursor paging for every sort, search and suggestions, details whose
// content is served only without a bearer, downloads, deletes, gates and
// failures.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';

let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(() => call('POST', '/__control/reset'));

async function call(method, path, { token = 'tok-1', json, signal } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (json !== undefined) headers['content-type'] = 'application/json';
  const url = path.startsWith('http') ? path : app.baseUrl + path;
  const res = await fetch(url, { method, headers, body: json !== undefined ? JSON.stringify(json) : undefined, signal });
  const bytes = Buffer.from(await res.arrayBuffer());
  return { status: res.status, type: res.headers.get('content-type'), bytes, json: () => JSON.parse(bytes.toString('utf8')) };
}
const get = async (path) => {
  const answer = await call('GET', path);
  assert.equal(answer.status, 200, `${path}: ${answer.bytes}`);
  return answer.json();
};
const seed = (json = {}) => call('POST', '/__control/library/seed', { json });
const state = () => get('/__control/library/state');
async function waitFor(what, check) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never saw ${what}`);
}

test('empty at first; a created library is the member\'s own with every permission', async () => {
  assert.deepEqual(await get('/libraries'), []);
  assert.deepEqual(await get('/invitations'), []);
  const created = await call('POST', '/libraries', { json: { name: "Ada's Library" } });
  assert.equal(created.status, 201);
  const lib = created.json();
  assert.deepEqual(lib.owner, { id: 'user-0001', firstName: 'Ada', lastName: 'Lovelace' });
  assert.ok(lib.permissions.includes('library.edit') && lib.permissions.includes('revitfamily.delete'));
  assert.deepEqual([lib.numberOfFiles, lib.images, lib.hasAvailableSpace, lib.usedSpace], [0, [], true, 0]);
  assert.deepEqual((await get(`/libraries/${lib.id}/files/recentuploads`)), []);
  assert.deepEqual((await get(`/libraries/${lib.id}/categories`)), []);
  assert.equal((await call('POST', '/libraries', { json: { name: ' ' } })).status, 400);
  assert.equal((await call('GET', '/libraries', { token: '' })).status, 401);
});

test('seeded: own and invited libraries, permissions by role, categories adding up, a library the member is not in is 404', async () => {
  await seed();
  const libraries = await get('/libraries');
  assert.deepEqual(libraries.map((l) => [l.id, l.owner.firstName, l.numberOfFiles]), [['lib-ada', 'Ada', 60], ['lib-harbour', 'Birgit', 12]]);
  const harbour = libraries[1];
  assert.ok(!harbour.permissions.includes('library.edit') && harbour.permissions.includes('invitation.read'));
  const categories = await get('/libraries/lib-ada/categories');
  assert.equal(categories.reduce((s, c) => s + c.numberOfFiles, 0), 60);
  assert.deepEqual(categories.map((c) => c.name), [...categories.map((c) => c.name)].sort());
  assert.equal((await call('GET', '/libraries/lib-tower')).status, 404, 'invited, not yet a member');
  const [invitation] = await get('/invitations');
  assert.deepEqual([invitation.id, invitation.libraryName, invitation.owner], ['inv-tower', 'Tower Competition', { firstName: 'Erik', lastName: 'Lund' }]);

  const users = await get('/libraries/lib-harbour/users');
  assert.deepEqual(users.map((u) => [u.id, u.isOwner]), [['user-0002', true], ['user-0004', false], ['user-0001', false], ['user-0003', false]]);
  assert.ok(users.every((u) => !Number.isNaN(Date.parse(u.joined)) && u.profileImageUri.startsWith('http')));

  // What a member without the permissions is refused.
  for (const [method, path, json] of [
    ['PUT', '/libraries/lib-harbour', { name: 'Mine now', description: '' }],
    ['DELETE', '/libraries/lib-harbour/users/user-0004'],
    ['POST', '/libraries/lib-harbour/invitations', { email: 'x@y.test' }],
    ['DELETE', `/libraries/lib-harbour/files/lib-harbour-f00001`],
  ]) {
    assert.equal((await call(method, path, { json })).status, 403, `${method} ${path}`);
  }
});

test('accepting an invitation makes the library the member\'s; declining drops it; leaving and removing free seats', async () => {
  await seed();
  assert.equal((await call('POST', '/invitations/inv-tower/accept')).status, 204);
  assert.deepEqual((await get('/libraries')).map((l) => l.id), ['lib-ada', 'lib-harbour', 'lib-tower']);
  assert.deepEqual(await get('/invitations'), []);
  assert.equal((await call('POST', '/invitations/inv-tower/decline')).status, 404, 'spent');

  assert.equal((await call('POST', '/libraries/lib-tower/leave', { json: {} })).status, 204);
  assert.deepEqual((await get('/libraries')).map((l) => l.id), ['lib-ada', 'lib-harbour']);
  assert.equal((await call('POST', '/libraries/lib-ada/leave', { json: {} })).status, 400, 'the owner stays');

  const before = await get('/libraries/lib-ada/invitations');
  assert.equal((await call('DELETE', '/libraries/lib-ada/users/user-0003')).status, 204);
  assert.equal((await get('/libraries/lib-ada/invitations')).availableInvitations, before.availableInvitations + 1);
  assert.equal((await call('DELETE', '/libraries/lib-ada/users/user-0001')).status, 400, 'never the owner');
  assert.equal((await call('DELETE', '/libraries/lib-ada/users/user-0003')).status, 404);
});

test('invitations of a library: send, the three refusals, cancel', async () => {
  await seed();
  const slots = await get('/libraries/lib-ada/invitations');
  assert.deepEqual(slots, { pendingInvitations: [{ id: 'inv-out-1', email: 'someone@studio.test' }], availableInvitations: 2 });
  const refusal = async (email) => {
    const answer = await call('POST', '/libraries/lib-ada/invitations', { json: { email } });
    return [answer.status, answer.json().errors?.[0]?.errorMessage ?? answer.json()];
  };
  const sent = await call('POST', '/libraries/lib-ada/invitations', { json: { email: 'new@studio.test' } });
  assert.equal(sent.status, 200);
  const id = sent.json();
  assert.equal(typeof id, 'string');
  assert.deepEqual(await refusal('NEW@studio.test'), [400, 'library-api.library-invitations.create.already-invited']);
  assert.deepEqual(await refusal('birgit@harbour.test'), [400, 'library-api.library-invitations.create.already-library-user']);
  assert.equal((await call('POST', '/libraries/lib-ada/invitations', { json: { email: 'last@studio.test' } })).status, 200);
  assert.deepEqual(await refusal('one-more@studio.test'), [400, 'library-api.library-invitations.create.no-available-slots']);
  assert.equal((await refusal('not an address'))[0], 400);

  assert.equal((await call('DELETE', `/libraries/lib-ada/invitations/${id}`)).status, 204);
  assert.equal((await get('/libraries/lib-ada/invitations')).availableInvitations, 1);
  assert.equal((await call('DELETE', `/libraries/lib-ada/invitations/${id}`)).status, 404);
});

test('settings: the name and description limits; a saved name is listed', async () => {
  await seed({ files: 0 });
  for (const [body, status] of [
    [{ name: 'n'.repeat(47), description: 'd'.repeat(150) }, 204],
    [{ name: 'n'.repeat(48), description: '' }, 400],
    [{ name: 'ok', description: 'd'.repeat(151) }, 400],
    [{ name: '', description: '' }, 400],
    [{ name: 'Studio <b>shared</b>', description: null }, 204],
  ]) {
    assert.equal((await call('PUT', '/libraries/lib-ada', { json: body })).status, status, JSON.stringify(body).slice(0, 60));
  }
  assert.deepEqual([(await get('/libraries/lib-ada')).name, (await get('/libraries/lib-ada')).description], ['Studio <b>shared</b>', null]);
});

test('paging by cursor gives every file once, in the order of each sort; a cursor of another sort is refused', async () => {
  await seed();
  const keys = { Name: (f) => f.name.toLowerCase(), Created: (f) => f.created, Size: (f) => f.size };
  for (const field of ['Name', 'Created', 'Size']) {
    for (const order of ['ASC', 'DESC']) {
      const items = [];
      let cursor;
      let pages = 0;
      do {
        const query = new URLSearchParams({ pageSize: '50', sortOrder: order, sortField: field });
        if (cursor) query.set('cursor', cursor);
        const answer = await get(`/libraries/lib-ada/files/paginated?${query}`);
        assert.equal(answer.totalItems, 60);
        items.push(...answer.items);
        cursor = answer.nextCursor;
        pages++;
      } while (cursor);
      assert.equal(pages, 2, `${order} ${field}`);
      assert.equal(items.length, 60, `${order} ${field}: no file on two pages`);
      assert.equal(new Set(items.map((f) => f.id)).size, 60);
      const values = items.map(keys[field]);
      const sorted = [...values].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
      assert.deepEqual(values, order === 'ASC' ? sorted : sorted.reverse(), `${order} ${field}`);
    }
  }
  const first = await get('/libraries/lib-ada/files/paginated?pageSize=50&sortOrder=ASC&sortField=Name');
  assert.deepEqual(Object.keys(first.items[0]), ['id', 'name', 'size', 'category', 'revitVersion', 'thumbnailUrl', 'brand', 'created']);
  const otherSort = await call('GET', `/libraries/lib-ada/files/paginated?pageSize=50&sortOrder=DESC&sortField=Name&cursor=${first.nextCursor}`);
  assert.equal(otherSort.status, 400);
  for (const query of ['pageSize=0', 'pageSize=50&sortField=Date', 'pageSize=50&sortOrder=asc', 'pageSize=50&cursor=%%%', 'sortField=Name']) {
    assert.equal((await call('GET', `/libraries/lib-ada/files/paginated?${query}`)).status, 400, query);
  }

  const doors = await get('/libraries/lib-ada/files/paginated?pageSize=50&category=Doors');
  const count = (await get('/libraries/lib-ada/categories')).find((c) => c.name === 'Doors').numberOfFiles;
  assert.deepEqual([doors.totalItems, doors.items.length, doors.nextCursor], [count, count, undefined]);
  assert.ok(doors.items.every((f) => f.category === 'Doors'));
});

test('search pages by cursor within a category; suggestions take pageSize; short terms are refused', async () => {
  await seed({ files: 200 });
  const all = await get('/libraries/lib-ada/files/search?pageSize=50&query=oak');
  assert.ok(all.totalItems > 0 && all.items.every((f) => /oak/i.test(f.name)));
  const inDoors = await get('/libraries/lib-ada/files/search?pageSize=50&query=oak&category=Doors');
  assert.ok(inDoors.totalItems < all.totalItems && inDoors.items.every((f) => f.category === 'Doors'));
  if (all.nextCursor) {
    const next = await get(`/libraries/lib-ada/files/search?pageSize=50&query=oak&cursor=${all.nextCursor}`);
    assert.ok(!next.items.some((f) => all.items.some((g) => g.id === f.id)));
  }
  const suggestions = await get('/libraries/lib-ada/files/suggestions?pageSize=8&query=door');
  assert.equal(suggestions.length, 8);
  assert.deepEqual(await get('/libraries/lib-ada/files/suggestions?pageSize=8&query=zzzz'), []);
  assert.equal((await call('GET', '/libraries/lib-ada/files/search?pageSize=50&query=o')).status, 400);
});

test('details: types with parameter groups, preview and image served only without a bearer; downloads with a catalog', async () => {
  await seed();
  const family = await get('/libraries/lib-ada/files/lib-ada-f00000'); // a family with 1 type, a preview and a catalog
  assert.equal(family.data.$type, 'rfa');
  assert.ok(family.created && family.imageUrl && family.data.preview.url);
  const four = await get('/libraries/lib-ada/files/lib-ada-f00003');
  assert.equal(four.data.types.length, 4);
  const groups = (await call('GET', four.data.types[1].parameterUrl, { token: '' })).json();
  assert.ok(groups.some((g) => g.parameters.some((p) => p.value === '')), 'empty values to filter');
  assert.equal((await call('GET', four.data.types[1].parameterUrl)).status, 400, 'a bearer along with the signature');
  assert.equal((await call('GET', four.data.types[1].parameterUrl.replace(/sig=[^&]+/, 'sig=x'), { token: '' })).status, 403);
  const zip = await call('GET', family.data.preview.url, { token: '' });
  assert.deepEqual([zip.status, zip.type, zip.bytes.readUInt32LE(0)], [200, 'application/zip', 0x04034b50]);
  assert.equal((await get('/libraries/lib-ada/files/lib-ada-f00006')).data.$type, 'rvt');

  const download = await get('/libraries/lib-ada/files/lib-ada-f00000/download');
  assert.deepEqual(Object.keys(download), ['file', 'typeCatalog']);
  assert.equal(download.typeCatalog.name, download.file.name.replace(/\.rfa$/, '.txt'));
  for (const part of [download.file, download.typeCatalog]) assert.equal((await call('GET', part.url, { token: '' })).status, 200);
  assert.deepEqual(Object.keys(await get('/libraries/lib-ada/files/lib-ada-f00001/download')), ['file']);
  assert.equal((await call('GET', '/libraries/lib-ada/files/nope')).status, 404);
});

test('delete lowers the total; add to library is seen by productfiles', async () => {
  await seed();
  assert.equal((await call('DELETE', '/libraries/lib-ada/files/lib-ada-f00010')).status, 204);
  assert.equal((await get('/libraries/lib-ada/files/paginated?pageSize=50')).totalItems, 59);
  assert.equal((await call('DELETE', '/libraries/lib-ada/files/lib-ada-f00010')).status, 404);
  assert.equal((await call('GET', '/libraries/lib-ada/files/lib-ada-f00010/download')).status, 404);

  const add = { fileId: 'p-door-oak-rfa', brandId: 'brand-1', productId: 'p-door-oak' };
  assert.equal((await call('POST', '/libraries/lib-ada/files/addtolibrary', { json: add })).status, 200);
  assert.deepEqual(await get('/libraries/lib-ada/productfiles/p-door-oak'), { fileIds: ['p-door-oak-rfa'] });
  assert.equal((await call('POST', '/libraries/lib-ada/files/addtolibrary', { json: add })).status, 409);
  assert.equal((await call('POST', '/libraries/lib-ada/files/addtolibrary', { json: { fileId: 'x' } })).status, 400);
  assert.equal((await get('/libraries/lib-ada')).numberOfFiles, 60);
});

test('controls: seed N files for a bench, odd files as given, gate and release, fail', async () => {
  await seed({ files: 5000, invited: false });
  const first = await get('/libraries/lib-ada/files/paginated?pageSize=50&sortField=Created&sortOrder=DESC');
  assert.equal(first.totalItems, 5000);
  const odd = await call('POST', '/__control/library/files', {
    json: { library_id: 'lib-ada', files: [{ name: '<img src=x onerror=alert(1)>.rfa', category: null, revitVersion: null, brand: null, types: 0 }] },
  });
  const [id] = odd.json().ids;
  const details = await get(`/libraries/lib-ada/files/${id}`);
  assert.deepEqual([details.category, details.revitVersion, details.brand, details.data.types], [null, null, null, []]);

  await call('POST', '/__control/library/api/gate', { json: { route: 'suggestions', query: { query: 'old' } } });
  const held = call('GET', '/libraries/lib-ada/files/suggestions?pageSize=8&query=old');
  const waiting = async () => (await get('/__control/library/api/gate')).waiting;
  await waitFor('a held suggestion', async () => (await waiting()).length === 1);
  assert.equal((await call('GET', '/libraries/lib-ada/files/suggestions?pageSize=8&query=oak')).status, 200, 'another term passes');
  assert.deepEqual((await call('POST', '/__control/library/api/release', { json: { route: 'suggestions', query: { query: 'old' } } })).json(), { ok: true, released: 1 });
  assert.equal((await held).status, 200);

  await call('POST', '/__control/library/api/fail', { json: { route: 'delete', status: 500, times: 1 } });
  assert.equal((await call('DELETE', `/libraries/lib-ada/files/${id}`)).status, 500);
  assert.equal((await call('DELETE', `/libraries/lib-ada/files/${id}`)).status, 204, 'one use');

  await call('POST', '/__control/library/api/gate', { json: { route: 'libraries' } });
  const dropped = call('GET', '/libraries');
  await waitFor('a held list', async () => (await waiting()).length === 1);
  await call('POST', '/__control/reset');
  await assert.rejects(dropped);
  assert.deepEqual(await get('/libraries'), []);
  for (const bad of [{ route: 'nope', status: 500 }, { route: 'file', status: 200 }]) {
    assert.equal((await call('POST', '/__control/library/api/fail', { json: bad })).status, 400);
  }
});
