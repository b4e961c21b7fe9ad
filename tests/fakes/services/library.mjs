// The library API as far as the web shell uses it today: the user's
// libraries (list, create, one with its used space) and pending invitations.
import { randomUUID } from 'node:crypto';
import { BadRequest, parseJson, sendJson } from '../lib/http.mjs';
import { bearerOf } from './identity.mjs';

export function register(router, ctx) {
  let libraries = [];
  ctx.onReset(() => (libraries = []));

  const signedIn = (req, res) => {
    if (bearerOf(req)) return true;
    sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    return false;
  };

  router.get('/libraries', (req, res) => {
    if (signedIn(req, res)) sendJson(res, 200, libraries);
  });

  router.post('/libraries', (req, res, call) => {
    if (!signedIn(req, res)) return;
    const body = parseJson(call.body);
    if (typeof body?.name !== 'string' || body.name.trim() === '') throw new BadRequest('"name" is required');
    const library = {
      id: randomUUID(),
      name: body.name,
      description: typeof body.description === 'string' ? body.description : null,
      owner: { id: ctx.currentUserId?.() ?? 'user-0001' },
      percentageUsedSpace: 0,
    };
    libraries.push(library);
    sendJson(res, 201, library);
  });

  router.get('/libraries/:id', (req, res, call) => {
    if (!signedIn(req, res)) return;
    const library = libraries.find((l) => l.id === call.params.id);
    if (!library) return sendJson(res, 404, { error: 'library not found' });
    sendJson(res, 200, library);
  });

  router.get('/invitations', (req, res) => {
    if (signedIn(req, res)) sendJson(res, 200, []);
  });

  // Seed libraries (the request body is the list).
  router.post('/__control/library/libraries', (req, res, call) => {
    const list = parseJson(call.body);
    if (!Array.isArray(list)) throw new BadRequest('a list of libraries is required');
    libraries = list;
    sendJson(res, 200, { ok: true });
  });
}
