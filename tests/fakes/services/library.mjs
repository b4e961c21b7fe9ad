// The library service as the web pages use it: the member's libraries (own
// and invited, each with the member's permissions), a library's categories,
// users and invitations, the member's own invitations, leaving, files with
// cursor paging for every sort, search and suggestions, recent uploads, file
// details whose parameter groups and 3D preview are served without a token,
// download answers (file plus type catalog), deletes, and the Discover calls
// (files of a product already in a library, add to library).
//
// The signed-in member is `user-0001` (the identity fake's default profile);
// any non-empty bearer is taken as that member. The state starts empty, as a
// first start meets it; `POST /__control/library/seed` sets up libraries that
// look lived in. See ../README.md for every route and control.
import { createHash, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { BadRequest, parseJson, sendBytes, sendEmpty, sendJson } from '../lib/http.mjs';
import { heldAnswers } from '../lib/held_answers.mjs';
import { bearerOf } from './identity.mjs';

export const ME = 'user-0001';
const ALL_PERMISSIONS = [
  'upload', 'invitation.read', 'invitation.create', 'invitation.delete',
  'libraryuser.read', 'libraryuser.delete', 'library.edit', 'revitfamily.delete',
];
const MEMBER_PERMISSIONS = ['upload', 'invitation.read', 'libraryuser.read'];
const NAME_LIMIT = 47;
const DESCRIPTION_LIMIT = 150;
const GIB = 1024 ** 3;
const SORT_FIELDS = ['Name', 'Created', 'Size'];
const SORT_ORDERS = ['ASC', 'DESC'];
export const REFUSALS = {
  alreadyInvited: 'library-api.library-invitations.create.already-invited',
  alreadyUser: 'library-api.library-invitations.create.already-library-user',
  noSlots: 'library-api.library-invitations.create.no-available-slots',
};

const PEOPLE = [
  { id: ME, firstName: 'Ada', lastName: 'Lovelace', email: 'ada@vandrel.test' },
  { id: 'user-0002', firstName: 'Birgit', lastName: 'Holm', email: 'birgit@harbour.test' },
  { id: 'user-0003', firstName: 'Carlos', lastName: 'Mendes', email: 'carlos@harbour.test' },
  { id: 'user-0004', firstName: 'Dana', lastName: 'Okafor', email: 'dana@harbour.test' },
  { id: 'user-0005', firstName: 'Erik', lastName: 'Lund', email: 'erik@tower.test' },
  { id: 'user-0006', firstName: 'Fatima', lastName: 'Haddad', email: 'fatima@tower.test' },
];

const CATEGORIES = ['Doors', 'Windows', 'Furniture', 'Lighting', 'Sanitary', 'Walls', 'Projects', 'Documents'];
const WORDS = ['Oak', 'Steel', 'Glass', 'Birch', 'Concrete', 'Round', 'Square', 'Slim', 'Nordic', 'Harbour'];
const THINGS = {
  Doors: ['Door', 'Sliding Door', 'Fire Door'], Windows: ['Window', 'Skylight'], Furniture: ['Chair', 'Table', 'Shelf'],
  Lighting: ['Pendant', 'Spotlight'], Sanitary: ['Basin', 'Shower'], Walls: ['Partition', 'Curtain Wall'],
  Projects: ['Office Block', 'Villa'], Documents: ['Datasheet', 'Manual'],
};
const BRANDS = [{ name: 'Nordwood', logo: 'nordwood' }, { name: 'Stålverk', logo: 'stalverk' }, null];
const VERSIONS = ['2022', '2023', '2024', '2025', null];

const ROUTES = [
  'libraries', 'create', 'library', 'update', 'leave', 'categories', 'users', 'remove-user',
  'library-invitations', 'send-invitation', 'cancel-invitation', 'invitations', 'accept', 'decline',
  'paginated', 'search', 'suggestions', 'recentuploads', 'file', 'download', 'delete',
  'productfiles', 'addtolibrary', 'parameters', 'content',
];

const CUBE = () => readFileSync(new URL('../fixtures/discover/cube-obj.zip', import.meta.url));
const sign = (path) => createHash('sha256').update(`library-content:${path}`).digest('base64url');

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// The n-th generated file of a library: names, sizes, dates and categories
// spread so that every sort gives another order.
function generatedFile(libraryId, n, start) {
  const category = CATEGORIES[n % CATEGORIES.length];
  const things = THINGS[category];
  const thing = things[Math.floor(n / CATEGORIES.length) % things.length];
  const ext = category === 'Projects' ? 'rvt' : category === 'Documents' ? 'pdf' : n % 9 === 4 ? 'png' : 'rfa';
  const word = WORDS[(n * 7) % WORDS.length];
  const brand = ext === 'rfa' ? BRANDS[n % BRANDS.length] : null;
  return {
    id: `${libraryId}-f${String(n).padStart(5, '0')}`,
    name: `${word} ${thing} ${n}.${ext}`,
    size: 2048 + ((n * 7919) % 97) * 13_107 + (ext === 'rvt' ? 40 * 1024 * 1024 : 0),
    category,
    revitVersion: ext === 'rfa' || ext === 'rvt' ? VERSIONS[n % VERSIONS.length] : null,
    created: new Date(start - ((n * 104_729) % 5_000_000) * 1000).toISOString(),
    brand,
    hasThumbnail: n % 6 !== 5,
    // Families: one to four types; every fifth has a type catalog, every third a preview.
    types: ext === 'rfa' ? 1 + (n % 4) : 0,
    typeCatalog: ext === 'rfa' && n % 5 === 0,
    preview: ext === 'rfa' && n % 3 !== 2,
  };
}

function parameterGroups(file, typeIndex) {
  const width = 700 + 100 * typeIndex;
  return [
    { name: 'Dimensions', parameters: [
      { name: 'Width', value: `${width} mm` }, { name: 'Height', value: '2100 mm' }, { name: 'Depth', value: '' },
    ] },
    { name: 'Identity Data', parameters: [
      { name: 'Manufacturer', value: file.brand?.name ?? '' },
      { name: 'URL', value: 'https://www.vandrel.test/products/sample' },
      { name: 'Type Comments', value: 'httpx://not-a-link' },
      { name: 'Description', value: `${file.name} type ${typeIndex + 1}` },
    ] },
    { name: 'Analytical Properties', parameters: [{ name: 'Thermal Resistance', value: '' }] },
    { name: 'Construction', parameters: [{ name: 'Function', value: typeIndex % 2 ? 'Exterior' : 'Interior' }] },
  ];
}

export function register(router, ctx) {
  let people = new Map();
  let libraries = []; // { id, name, description, ownerId, members: [{userId, joined}], pending: [{id, email}], seats, totalSpace, permissions?, files }
  let invitations = []; // invitations of the signed-in member: { id, libraryId }
  const held = heldAnswers(router, {
    prefix: '/__control/library/api',
    routes: ROUTES,
    failure: { errors: [{ errorMessage: 'injected failure' }] },
  });
  const admit = held.admit;
  const clear = () => {
    held.reset();
    people = new Map(PEOPLE.map((p) => [p.id, { ...p }]));
    libraries = [];
    invitations = [];
  };
  clear();
  ctx.onReset(clear);

  const base = () => ctx.baseUrl();
  const person = (id) => people.get(id) ?? { id, firstName: '', lastName: '', email: '' };
  const isMember = (lib, userId) => lib.ownerId === userId || lib.members.some((m) => m.userId === userId);
  const permissionsOf = (lib) => lib.permissions ?? (lib.ownerId === ME ? ALL_PERMISSIONS : MEMBER_PERMISSIONS);
  const usedSpace = (lib) => lib.files.reduce((sum, f) => sum + f.size, 0);
  const enc = encodeURIComponent;
  const contentUrl = (path) => `${base()}${path}?sv=2024-05-04&sr=b&sp=r&sig=${sign(path)}`;
  const thumbnail = (lib, f) => (f.hasThumbnail ? contentUrl(`/library-content/${enc(lib.id)}/${enc(f.id)}/thumbnail.png`) : null);

  const fileRecord = (lib, f) => ({
    id: f.id,
    name: f.name,
    size: f.size,
    category: f.category,
    revitVersion: f.revitVersion,
    thumbnailUrl: thumbnail(lib, f),
    brand: f.brand ? { name: f.brand.name, logoUrl: f.brand.logoUrl ?? `${base()}/web/publish/brands/${f.brand.logo}.png` } : null,
    created: f.created,
  });

  const libraryRecord = (lib) => {
    const used = usedSpace(lib);
    const owner = person(lib.ownerId);
    return {
      id: lib.id,
      name: lib.name,
      description: lib.description,
      owner: { id: owner.id, firstName: owner.firstName, lastName: owner.lastName },
      permissions: permissionsOf(lib),
      hasAvailableSpace: used < lib.totalSpace,
      percentageUsedSpace: lib.totalSpace > 0 ? (100 * used) / lib.totalSpace : 100,
      usedSpace: used,
      totalSpace: lib.totalSpace,
      numberOfFiles: lib.files.length,
      images: newest(lib.files).filter((f) => f.hasThumbnail).slice(0, 4).map((f) => thumbnail(lib, f)),
    };
  };

  const newest = (files) => [...files].sort((a, b) => b.created.localeCompare(a.created) || a.id.localeCompare(b.id));

  function newLibrary({ id = randomUUID(), name, description = null, ownerId = ME, files = 0, seats = 5, totalSpace = 10 * GIB }) {
    const lib = { id, name, description, ownerId, members: [], pending: [], seats, totalSpace, files: [] };
    addFiles(lib, files);
    libraries.push(lib);
    return lib;
  }

  function addFiles(lib, count) {
    const start = Date.parse('2026-12-01T12:00:00Z');
    const first = lib.files.length;
    for (let n = first; n < first + count; n++) lib.files.push(generatedFile(lib.id, n, start));
  }

  function seed({ files = 60, own = true, invited = true }) {
    const stamp = (days) => new Date(Date.parse('2026-11-01T09:00:00Z') + days * 86_400_000).toISOString();
    if (own) {
      const mine = newLibrary({ id: 'lib-ada', name: "Ada's Library", description: 'Families and details for the studio', files });
      mine.members.push({ userId: 'user-0003', joined: stamp(3) }, { userId: 'user-0002', joined: stamp(1) });
      mine.pending.push({ id: 'inv-out-1', email: 'someone@studio.test' });
    }
    const harbour = newLibrary({ id: 'lib-harbour', name: 'Harbour Office', description: null, ownerId: 'user-0002', files: 12, seats: 4 });
    harbour.members.push(
      { userId: 'user-0004', joined: stamp(2) }, { userId: ME, joined: stamp(5) }, { userId: 'user-0003', joined: stamp(4) },
    );
    const tower = newLibrary({ id: 'lib-tower', name: 'Tower Competition', description: 'Shared with the jury', ownerId: 'user-0005', files: 0 });
    tower.members.push({ userId: 'user-0006', joined: stamp(6) });
    if (invited) invitations.push({ id: 'inv-tower', libraryId: tower.id });
    else {
      libraries = libraries.filter((l) => l !== tower);
    }
    // Libraries the member is not in stay in the fake's state only.
  }

  const refuse = (res, status, message) => sendJson(res, status, { errors: [{ errorMessage: message }] });

  // A member's route: the bearer, the library (404 also for a library the
  // member is not in, as the service does not tell them apart) and, when
  // named, a permission (403).
  const api = (method, path, route, handler, { permission, auth = true } = {}) =>
    router[method](path, async (req, res, call) => {
      if (auth && !bearerOf(req)) return sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
      if (!(await admit(route, req, res, call.query))) return;
      let lib = null;
      if (call.params.libraryId !== undefined) {
        lib = libraries.find((l) => l.id === call.params.libraryId && isMember(l, ME));
        if (!lib) return refuse(res, 404, 'library not found');
        if (permission && !permissionsOf(lib).includes(permission)) return refuse(res, 403, `"${permission}" is required`);
      }
      await handler(req, res, call, lib);
    });

  const fileOf = (lib, res, fileId) => {
    const f = lib.files.find((x) => x.id === fileId);
    if (!f) refuse(res, 404, 'file not found');
    return f;
  };

  // --- Libraries
  api('get', '/libraries', 'libraries', (req, res) => {
    sendJson(res, 200, libraries.filter((l) => isMember(l, ME)).map(libraryRecord));
  });

  api('post', '/libraries', 'create', (req, res, call) => {
    const body = parseJson(call.body);
    if (typeof body?.name !== 'string' || body.name.trim() === '') throw new BadRequest('"name" is required');
    const lib = newLibrary({ name: body.name, description: typeof body.description === 'string' ? body.description : null });
    sendJson(res, 201, libraryRecord(lib));
  });

  api('get', '/libraries/:libraryId', 'library', (req, res, call, lib) => sendJson(res, 200, libraryRecord(lib)));

  api('put', '/libraries/:libraryId', 'update', (req, res, call, lib) => {
    const body = parseJson(call.body);
    const { name, description } = body ?? {};
    if (typeof name !== 'string' || name.trim() === '') return refuse(res, 400, '"name" is required');
    if (name.length > NAME_LIMIT) return refuse(res, 400, `"name" is at most ${NAME_LIMIT} characters`);
    if (description != null && typeof description !== 'string') return refuse(res, 400, '"description" is a text');
    if ((description ?? '').length > DESCRIPTION_LIMIT) return refuse(res, 400, `"description" is at most ${DESCRIPTION_LIMIT} characters`);
    lib.name = name;
    lib.description = description ?? null;
    sendEmpty(res, 204);
  }, { permission: 'library.edit' });

  api('post', '/libraries/:libraryId/leave', 'leave', (req, res, call, lib) => {
    if (call.body.length > 0) parseJson(call.body);
    if (lib.ownerId === ME) return refuse(res, 400, 'the owner cannot leave their library');
    lib.members = lib.members.filter((m) => m.userId !== ME);
    sendEmpty(res, 204);
  });

  api('get', '/libraries/:libraryId/categories', 'categories', (req, res, call, lib) => {
    const counts = new Map();
    for (const f of lib.files) if (f.category) counts.set(f.category, (counts.get(f.category) ?? 0) + 1);
    sendJson(res, 200, [...counts].sort(([a], [b]) => a.localeCompare(b)).map(([name, numberOfFiles]) => ({ name, numberOfFiles })));
  });

  // --- Users
  api('get', '/libraries/:libraryId/users', 'users', (req, res, call, lib) => {
    const row = (userId, joined, isOwner) => {
      const p = person(userId);
      return {
        id: p.id, firstName: p.firstName, lastName: p.lastName,
        profileImageUri: `${base()}/web/accounts/avatars/${enc(p.id)}.png`, isOwner, joined,
      };
    };
    sendJson(res, 200, [
      row(lib.ownerId, '2026-10-01T08:00:00Z', true),
      ...lib.members.map((m) => row(m.userId, m.joined, false)),
    ]);
  });

  api('delete', '/libraries/:libraryId/users/:userId', 'remove-user', (req, res, call, lib) => {
    if (call.params.userId === lib.ownerId) return refuse(res, 400, 'the owner cannot be removed');
    if (!lib.members.some((m) => m.userId === call.params.userId)) return refuse(res, 404, 'user not found');
    lib.members = lib.members.filter((m) => m.userId !== call.params.userId);
    sendEmpty(res, 204);
  }, { permission: 'libraryuser.delete' });

  // --- Invitations of a library
  const available = (lib) => Math.max(0, lib.seats - lib.members.length - lib.pending.length);
  api('get', '/libraries/:libraryId/invitations', 'library-invitations', (req, res, call, lib) => {
    sendJson(res, 200, { pendingInvitations: lib.pending.map((i) => ({ id: i.id, email: i.email })), availableInvitations: available(lib) });
  }, { permission: 'invitation.read' });

  api('post', '/libraries/:libraryId/invitations', 'send-invitation', (req, res, call, lib) => {
    const email = parseJson(call.body)?.email;
    if (typeof email !== 'string' || !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return refuse(res, 400, '"email" must be an e-mail address');
    const same = (a) => a.toLowerCase() === email.toLowerCase();
    if (lib.pending.some((i) => same(i.email))) return refuse(res, 400, REFUSALS.alreadyInvited);
    if ([lib.ownerId, ...lib.members.map((m) => m.userId)].some((id) => same(person(id).email))) return refuse(res, 400, REFUSALS.alreadyUser);
    if (available(lib) === 0) return refuse(res, 400, REFUSALS.noSlots);
    const id = randomUUID();
    lib.pending.push({ id, email });
    sendJson(res, 200, id);
  }, { permission: 'invitation.create' });

  api('delete', '/libraries/:libraryId/invitations/:invitationId', 'cancel-invitation', (req, res, call, lib) => {
    if (!lib.pending.some((i) => i.id === call.params.invitationId)) return refuse(res, 404, 'invitation not found');
    lib.pending = lib.pending.filter((i) => i.id !== call.params.invitationId);
    sendEmpty(res, 204);
  }, { permission: 'invitation.delete' });

  // --- The member's own invitations
  api('get', '/invitations', 'invitations', (req, res) => {
    sendJson(res, 200, invitations.flatMap((inv) => {
      const lib = libraries.find((l) => l.id === inv.libraryId);
      if (!lib) return [];
      const owner = person(lib.ownerId);
      return [{
        id: inv.id, libraryName: lib.name, owner: { firstName: owner.firstName, lastName: owner.lastName },
        thumbnailImages: libraryRecord(lib).images,
      }];
    }));
  });

  for (const [action, route] of [['accept', 'accept'], ['decline', 'decline']]) {
    api('post', `/invitations/:invitationId/${action}`, route, (req, res, call) => {
      const inv = invitations.find((i) => i.id === call.params.invitationId);
      if (!inv) return refuse(res, 404, 'invitation not found');
      invitations = invitations.filter((i) => i !== inv);
      const lib = libraries.find((l) => l.id === inv.libraryId);
      if (action === 'accept' && lib && !isMember(lib, ME)) lib.members.push({ userId: ME, joined: new Date().toISOString() });
      sendEmpty(res, 204);
    });
  }

  // --- Files
  function sorted(files, query) {
    const order = query.get('sortOrder') ?? 'ASC';
    const field = query.get('sortField') ?? 'Name';
    if (!SORT_ORDERS.includes(order)) throw new BadRequest('"sortOrder" is ASC or DESC');
    if (!SORT_FIELDS.includes(field)) throw new BadRequest('"sortField" is Name, Created or Size');
    const key = { Name: (f) => f.name.toLowerCase(), Created: (f) => f.created, Size: (f) => f.size }[field];
    const dir = order === 'ASC' ? 1 : -1;
    // Ties fall back to the id so that pages never overlap.
    return {
      list: [...files].sort((a, b) => {
        const x = key(a);
        const y = key(b);
        return (x < y ? -dir : x > y ? dir : 0) || a.id.localeCompare(b.id);
      }),
      signature: `${order}.${field}`,
    };
  }

  // A cursor names the last item of its page and the order it was made for.
  function page(files, query, signature) {
    const text = query.get('pageSize');
    if (!/^[1-9]\d{0,2}$/.test(text ?? '') || Number(text) > 100) throw new BadRequest('"pageSize" must be from 1 to 100');
    const size = Number(text);
    let start = 0;
    if (query.has('cursor')) {
      let decoded;
      try {
        decoded = JSON.parse(Buffer.from(query.get('cursor'), 'base64url').toString('utf8'));
      } catch {
        throw new BadRequest('"cursor" is not a cursor of this service');
      }
      if (decoded?.s !== signature) throw new BadRequest('"cursor" belongs to another listing');
      start = decoded.n;
    }
    const items = files.slice(start, start + size);
    const answer = { items, totalItems: files.length };
    if (start + size < files.length) {
      answer.nextCursor = Buffer.from(JSON.stringify({ s: signature, n: start + size })).toString('base64url');
    }
    return answer;
  }

  const inCategory = (lib, query) => {
    const category = query.get('category');
    if (category === null) return lib.files;
    if (category === '') throw new BadRequest('"category" must not be empty');
    return lib.files.filter((f) => f.category === category);
  };
  const matching = (files, query) => {
    const term = query.get('query');
    if (typeof term !== 'string' || term.trim().length < 2) throw new BadRequest('"query" needs at least 2 characters');
    const words = term.toLowerCase().split(/\s+/).filter(Boolean);
    return files.filter((f) => words.every((w) => f.name.toLowerCase().includes(w)));
  };
  const sendPage = (res, lib, answer) => sendJson(res, 200, { ...answer, items: answer.items.map((f) => fileRecord(lib, f)) });

  api('get', '/libraries/:libraryId/files/paginated', 'paginated', (req, res, call, lib) => {
    const { list, signature } = sorted(inCategory(lib, call.query), call.query);
    sendPage(res, lib, page(list, call.query, `${signature}.${call.query.get('category') ?? ''}`));
  });

  api('get', '/libraries/:libraryId/files/search', 'search', (req, res, call, lib) => {
    const { list } = sorted(matching(inCategory(lib, call.query), call.query), new URLSearchParams());
    sendPage(res, lib, page(list, call.query, `search.${call.query.get('query')}.${call.query.get('category') ?? ''}`));
  });

  api('get', '/libraries/:libraryId/files/suggestions', 'suggestions', (req, res, call, lib) => {
    const { list } = sorted(matching(inCategory(lib, call.query), call.query), new URLSearchParams());
    sendJson(res, 200, page(list, call.query, 'suggestions').items.map((f) => fileRecord(lib, f)));
  });

  api('get', '/libraries/:libraryId/files/recentuploads', 'recentuploads', (req, res, call, lib) => {
    sendJson(res, 200, newest(lib.files).slice(0, 5).map((f) => fileRecord(lib, f)));
  });

  api('get', '/libraries/:libraryId/productfiles/:productId', 'productfiles', (req, res, call, lib) => {
    sendJson(res, 200, { fileIds: lib.files.filter((f) => f.productId === call.params.productId).map((f) => f.marketplaceFileId) });
  });

  api('post', '/libraries/:libraryId/files/addtolibrary', 'addtolibrary', (req, res, call, lib) => {
    const body = parseJson(call.body);
    for (const key of ['fileId', 'brandId', 'productId']) {
      if (typeof body?.[key] !== 'string' || body[key] === '') return refuse(res, 400, `"${key}" is required`);
    }
    if (lib.files.some((f) => f.marketplaceFileId === body.fileId)) return refuse(res, 409, 'the file is already in the library');
    if (usedSpace(lib) >= lib.totalSpace) return refuse(res, 400, 'the library has no space left');
    const f = generatedFile(lib.id, lib.files.length, Date.now());
    Object.assign(f, { id: randomUUID(), created: new Date().toISOString(), productId: body.productId, marketplaceFileId: body.fileId });
    lib.files.push(f);
    sendJson(res, 200, { id: f.id });
  }, { permission: 'upload' });

  api('get', '/libraries/:libraryId/files/:fileId', 'file', (req, res, call, lib) => {
    const f = fileOf(lib, res, call.params.fileId);
    if (!f) return;
    const ext = extensionOf(f.name);
    const at = (rest) => contentUrl(`/library-content/${enc(lib.id)}/${enc(f.id)}/${rest}`);
    const data = { $type: ext };
    if (ext === 'rfa') {
      if (f.preview) data.preview = { url: at('preview.zip') };
      data.types = Array.from({ length: f.types }, (_, i) => ({ name: `Type ${String.fromCharCode(65 + i)} ${700 + 100 * i}`, parameterUrl: at(`types/${i}.json`) }));
    }
    sendJson(res, 200, { ...fileRecord(lib, f), created: f.created, ...(f.hasThumbnail ? { imageUrl: at('image.png') } : {}), data });
  });

  api('get', '/libraries/:libraryId/files/:fileId/download', 'download', (req, res, call, lib) => {
    const f = fileOf(lib, res, call.params.fileId);
    if (!f) return;
    const answer = { file: { url: contentUrl(`/library-content/${enc(lib.id)}/${enc(f.id)}/file/${enc(f.name)}`), name: f.name } };
    if (f.typeCatalog) {
      const name = `${f.name.slice(0, f.name.lastIndexOf('.'))}.txt`;
      answer.typeCatalog = { url: contentUrl(`/library-content/${enc(lib.id)}/${enc(f.id)}/catalog/${enc(name)}`), name };
    }
    sendJson(res, 200, answer);
  });

  api('delete', '/libraries/:libraryId/files/:fileId', 'delete', (req, res, call, lib) => {
    if (!fileOf(lib, res, call.params.fileId)) return;
    lib.files = lib.files.filter((f) => f.id !== call.params.fileId);
    sendEmpty(res, 204);
  }, { permission: 'revitfamily.delete' });

  // --- Content handed out by address (blob storage): the signature of the
  // address is the authorisation. A bearer sent along is refused, as blob
  // storage refuses a request that carries two authorisations.
  api('get', '/library-content/:libraryId2/:fileId/*', 'content', (req, res, call) => {
    const lib = libraries.find((l) => l.id === call.params.libraryId2);
    const f = lib?.files.find((x) => x.id === call.params.fileId);
    const path = new URL(req.url, 'http://x').pathname;
    if (req.headers.authorization) return sendBytes(res, 400, Buffer.from('<Error><Code>InvalidAuthenticationInfo</Code></Error>'), 'application/xml');
    if (!f || call.query.get('sig') !== sign(path)) return sendBytes(res, 403, Buffer.from('<Error><Code>AuthenticationFailed</Code></Error>'), 'application/xml');
    const rest = call.params['*'];
    const types = /^types\/(\d+)\.json$/.exec(rest);
    if (types && Number(types[1]) < f.types) return sendJson(res, 200, parameterGroups(f, Number(types[1])));
    if (rest === 'preview.zip' && f.preview) return sendBytes(res, 200, CUBE(), 'application/zip');
    if (rest === 'image.png' || rest === 'thumbnail.png') return sendBytes(res, 200, PNG, 'image/png');
    if (rest.startsWith('file/')) return sendBytes(res, 200, Buffer.from(`${f.name}\n`.repeat(32)));
    if (rest.startsWith('catalog/') && f.typeCatalog) {
      const rows = Array.from({ length: f.types }, (_, i) => `Type ${String.fromCharCode(65 + i)} ${700 + 100 * i},${700 + 100 * i}`);
      return sendBytes(res, 200, Buffer.from(`,Width##LENGTH##MILLIMETERS\r\n${rows.join('\r\n')}\r\n`), 'text/plain');
    }
    sendBytes(res, 404, Buffer.from('<Error><Code>BlobNotFound</Code></Error>'), 'application/xml');
  }, { auth: false });

  // --- Control

  router.post('/__control/library/seed', (req, res, call) => {
    const body = call.body.length ? parseJson(call.body) : {};
    const files = body.files ?? 60;
    if (!Number.isInteger(files) || files < 0 || files > 100_000) throw new BadRequest('"files" is from 0 to 100000');
    seed({ files, own: body.own !== false, invited: body.invited !== false });
    sendJson(res, 200, { ok: true, libraries: libraries.map((l) => l.id) });
  });

  router.post('/__control/library/files', (req, res, call) => {
    const { library_id: id, count, files } = parseJson(call.body);
    const lib = libraries.find((l) => l.id === id);
    if (!lib) return sendJson(res, 404, { error: 'no such library' });
    const before = lib.files.length;
    if (count !== undefined) {
      if (!Number.isInteger(count) || count < 0 || count > 100_000) throw new BadRequest('"count" is from 0 to 100000');
      addFiles(lib, count);
    }
    // Files given as they should be listed (odd names, null fields).
    for (const f of files ?? []) {
      if (typeof f?.name !== 'string') throw new BadRequest('a file needs a "name"');
      lib.files.push({
        ...generatedFile(lib.id, lib.files.length, Date.parse('2026-12-01T12:00:00Z')),
        id: f.id ?? randomUUID(), ...f,
      });
    }
    sendJson(res, 200, { ok: true, number_of_files: lib.files.length, ids: lib.files.slice(before).map((x) => x.id) });
  });

  router.post('/__control/library/libraries', (req, res, call) => {
    const list = parseJson(call.body);
    if (!Array.isArray(list)) throw new BadRequest('a list of libraries is required');
    for (const l of list) {
      if (typeof l?.name !== 'string') throw new BadRequest('a library needs a "name"');
      const lib = newLibrary({
        id: l.id, name: l.name, description: l.description ?? null, ownerId: l.owner_id ?? ME,
        files: l.files ?? 0, seats: l.seats ?? 5, totalSpace: l.total_space ?? 10 * GIB,
      });
      if (Array.isArray(l.permissions)) lib.permissions = l.permissions;
      for (const userId of l.members ?? []) lib.members.push({ userId, joined: '2026-11-02T10:00:00Z' });
      for (const email of l.pending ?? []) lib.pending.push({ id: randomUUID(), email });
      if (l.invite_me) invitations.push({ id: `inv-${lib.id}`, libraryId: lib.id });
    }
    sendJson(res, 200, { ok: true, libraries: libraries.map((l) => l.id) });
  });

  router.get('/__control/library/state', (req, res) => {
    sendJson(res, 200, {
      libraries: libraries.map((l) => ({
        id: l.id, name: l.name, description: l.description, owner_id: l.ownerId,
        members: l.members.map((m) => m.userId), pending: l.pending.map((i) => i.email),
        available_invitations: available(l), number_of_files: l.files.length,
      })),
      invitations: invitations.map((i) => ({ id: i.id, library_id: i.libraryId })),
    });
  });
}

// A 1x1 grey PNG for thumbnails and rendered pictures.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mN8+P9/PQAJYgPOrx0ZJAAAAABJRU5ErkJggg==',
  'base64',
);
