// The identity server's user information endpoint. Any non-empty bearer
// token is taken as the signed-in user (the token endpoints come with the
// sign-in work); the profile can be replaced through the control endpoint.
import { sendJson } from '../lib/http.mjs';
import { parseJson } from '../lib/http.mjs';

const DEFAULT_PROFILE = () => ({
  sub: 'user-0001',
  given_name: 'Ada',
  family_name: 'Lovelace',
  occupation: 'Architect',
  picture: null,
  company: 'Vandrel Studio',
  address: { country_code: 'se' },
});

export function bearerOf(req) {
  const m = /^Bearer (\S+)$/.exec(req.headers.authorization ?? '');
  return m ? m[1] : null;
}

export function register(router, ctx) {
  let profile = DEFAULT_PROFILE();
  ctx.onReset(() => (profile = DEFAULT_PROFILE()));
  ctx.currentUserId = () => profile.sub;

  router.get('/identity/connect/userinfo', (req, res) => {
    if (!bearerOf(req)) return sendJson(res, 401, { error: 'invalid_token' }, { 'WWW-Authenticate': 'Bearer' });
    sendJson(res, 200, profile);
  });

  // Replace the profile (the request body is the userinfo answer).
  router.post('/__control/identity/profile', (req, res, call) => {
    profile = parseJson(call.body);
    sendJson(res, 200, { ok: true });
  });
}
