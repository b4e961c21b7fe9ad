// The identity server as the desktop sign-in meets it: the authorize and
// token endpoints of an IdentityServer-style OAuth 2.0 server (authorization
// code with PKCE, refresh tokens that rotate) and the user information
// endpoint. The client id, secret and scope words are the local build's own
// (config/local.json and config/local.secrets.json), read once at start, so
// the program run against the fake signs in with exactly what it ships with.
//
// Any non-empty bearer token is taken as the signed-in user by userinfo and
// the other services, so tests can call them without signing in first.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { BadRequest, parseJson, sendJson, sendText } from '../lib/http.mjs';

const CODE_LIFETIME_MS = 5 * 60 * 1000;
const ACCESS_TOKEN_LIFETIME_S = 3600;
// The desktop listener's address; the port is whatever it got from the system.
const REDIRECT_URI = /^http:\/\/127\.0\.0\.1:([1-9][0-9]{0,4})\/auth\/callback$/;
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;
const VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;
// The desktop client's state: at least 128 bits, written URL-safe. Servers
// leave the state to their clients; this one insists, so a client that stops
// sending one (or sends a guessable one) fails its sign-in tests.
const STATE = /^[A-Za-z0-9_-]{22,}$/;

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

function loadClient() {
  const root = new URL('../../../config/', import.meta.url);
  const config = JSON.parse(readFileSync(new URL('local.json', root), 'utf8'));
  const secrets = JSON.parse(readFileSync(new URL('local.secrets.json', root), 'utf8'));
  return {
    id: config.oauth_client_id,
    secret: secrets.oauth_client_secret,
    scopes: config.oauth_scope.split(' ').filter(Boolean),
  };
}

const randomText = (bytes) => randomBytes(bytes).toString('base64url');
// Codes and refresh tokens are opaque to the client; these always hold "+",
// "/" and "=", which survive a round trip only when the client decodes and
// encodes forms and addresses correctly.
const opaqueText = (bytes) => `${randomBytes(bytes).toString('base64')}+/=`;
const scopeWords = (text) => [...new Set((text ?? '').split(' ').filter(Boolean))];

function validRedirectUri(text) {
  const m = REDIRECT_URI.exec(text ?? '');
  return m !== null && Number(m[1]) <= 65535;
}

function errorPage(res, error, description) {
  // The server never sends the browser to an address it has not checked, so a
  // bad client or redirect address ends on its own page.
  const html =
    '<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Sorry, there was an error</h1>' +
    `<p>${error}: ${description}</p></body></html>`;
  sendText(res, 400, html, 'text/html; charset=utf-8');
}

function redirectTo(res, redirectUri, pairs) {
  const query = new URLSearchParams(pairs.filter(([, v]) => v !== null && v !== undefined));
  res.writeHead(302, { Location: `${redirectUri}?${query}`, 'Content-Length': 0 });
  res.end();
}

function jwtLooking(claims) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${part({ alg: 'RS256', kid: 'fake-identity', typ: 'JWT' })}.${part(claims)}.${randomText(64)}`;
}

function isFormBody(req) {
  const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  return type === 'application/x-www-form-urlencoded';
}

function validateAnswerOverrides(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw new BadRequest('a JSON object is required');
  const { set = {}, remove = [] } = input;
  if (set === null || typeof set !== 'object' || Array.isArray(set)) throw new BadRequest('"set" must be an object');
  if (!Array.isArray(remove) || !remove.every((n) => typeof n === 'string')) throw new BadRequest('"remove" must be a list of names');
  return { set, remove };
}

export function register(router, ctx) {
  const client = loadClient();

  let profile;
  // code -> { redirectUri, challenge, scopes, expiresAt, used }
  let codes;
  // refresh token -> { scopes, grant }; grant names the code the chain of
  // rotations started from (null for seeded tokens), so a replayed code can
  // take its whole chain down.
  let refreshTokens;
  let answerOverrides;
  let lastTokenRequest;
  const clear = () => {
    profile = DEFAULT_PROFILE();
    codes = new Map();
    refreshTokens = new Map();
    answerOverrides = { set: {}, remove: [] };
    lastTokenRequest = null;
  };
  clear();
  ctx.onReset(clear);
  ctx.currentUserId = () => profile.sub;

  const grantedScope = (words) => client.scopes.filter((w) => words.includes(w));

  router.get('/identity/connect/authorize', (req, res, call) => {
    const q = call.query;
    if (q.get('client_id') !== client.id) return errorPage(res, 'unauthorized_client', 'Unknown client or client not enabled');
    const redirectUri = q.get('redirect_uri');
    if (!validRedirectUri(redirectUri)) return errorPage(res, 'invalid_request', 'Invalid redirect_uri');

    const state = q.get('state');
    const fail = (error, description) =>
      redirectTo(res, redirectUri, [['error', error], ['error_description', description], ['state', state]]);

    if (q.get('response_type') !== 'code') return fail('unsupported_response_type', 'Invalid response_type');
    // Only answers in the query are played; the desktop listener reads nothing else.
    if (q.has('response_mode') && q.get('response_mode') !== 'query') return fail('invalid_request', 'Invalid response_mode');
    if (!q.has('code_challenge')) return fail('invalid_request', 'code challenge required');
    if (q.get('code_challenge_method') !== 'S256') return fail('invalid_request', 'Transform algorithm not supported');
    const challenge = q.get('code_challenge');
    if (!CHALLENGE.test(challenge)) return fail('invalid_request', 'Invalid code_challenge');
    const scopes = scopeWords(q.get('scope'));
    if (scopes.length === 0) return fail('invalid_request', 'Invalid scope');
    if (!scopes.every((w) => client.scopes.includes(w))) return fail('invalid_scope', 'Invalid scope');
    if (!STATE.test(state ?? '')) return fail('invalid_request', 'state required');

    const code = opaqueText(32);
    codes.set(code, { redirectUri, challenge, scopes, expiresAt: Date.now() + CODE_LIFETIME_MS, used: false });
    redirectTo(res, redirectUri, [
      ['code', code],
      ['scope', scopes.join(' ')],
      ['state', state],
      ['session_state', `${randomText(32)}.${randomBytes(16).toString('hex')}`],
    ]);
  });

  function issueTokens(scopes, grant) {
    const answer = {};
    if (scopes.includes('openid')) {
      const now = Math.floor(Date.now() / 1000);
      answer.id_token = jwtLooking({
        iss: `${ctx.baseUrl()}/identity`,
        aud: client.id,
        sub: profile.sub,
        iat: now,
        nbf: now,
        exp: now + 300,
        auth_time: now,
        idp: 'local',
      });
    }
    answer.access_token = randomText(32);
    answer.expires_in = ACCESS_TOKEN_LIFETIME_S;
    answer.token_type = 'Bearer';
    // A token the answer leaves out could never be used, so none is kept.
    if (scopes.includes('offline_access') && !answerOverrides.remove.includes('refresh_token')) {
      answer.refresh_token = opaqueText(32);
      refreshTokens.set(answer.refresh_token, { scopes, grant });
    }
    answer.scope = grantedScope(scopes).join(' ');
    Object.assign(answer, answerOverrides.set);
    for (const name of answerOverrides.remove) delete answer[name];
    return answer;
  }

  function redeemCode(form) {
    const code = form.get('code');
    const record = code ? codes.get(code) : undefined;
    if (!record) return 'invalid_grant';
    if (record.used) {
      // A replayed code means it leaked: everything issued from it goes.
      for (const [token, r] of refreshTokens) if (r.grant === code) refreshTokens.delete(token);
      return 'invalid_grant';
    }
    // Spent by the first attempt, good or bad, so a guessed verifier gets one try.
    record.used = true;
    if (Date.now() > record.expiresAt) return 'invalid_grant';
    if (form.get('redirect_uri') !== record.redirectUri) return 'invalid_grant';
    const verifier = form.get('code_verifier') ?? '';
    if (!VERIFIER.test(verifier)) return 'invalid_grant';
    if (createHash('sha256').update(verifier, 'ascii').digest('base64url') !== record.challenge) return 'invalid_grant';
    return issueTokens(record.scopes, code);
  }

  function refresh(form) {
    // redirect_uri and scope may come along; the grant keeps its own scope.
    const token = form.get('refresh_token');
    if (!token) return 'invalid_request';
    const record = refreshTokens.get(token);
    if (!record) return 'invalid_grant';
    refreshTokens.delete(token);
    return issueTokens(record.scopes, record.grant);
  }

  router.post('/identity/connect/token', (req, res, call) => {
    if (!isFormBody(req)) return sendJson(res, 400, { error: 'invalid_request' });
    const form = new URLSearchParams(call.text());
    lastTokenRequest = [...form];
    const names = lastTokenRequest.map(([name]) => name);
    if (new Set(names).size !== names.length) return sendJson(res, 400, { error: 'invalid_request' });
    if (form.get('client_id') !== client.id || form.get('client_secret') !== client.secret) {
      return sendJson(res, 400, { error: 'invalid_client' });
    }
    const grantType = form.get('grant_type');
    const result =
      grantType === 'authorization_code' ? redeemCode(form) : grantType === 'refresh_token' ? refresh(form) : 'unsupported_grant_type';
    if (typeof result === 'string') return sendJson(res, 400, { error: result });
    sendJson(res, 200, result, { 'Cache-Control': 'no-store', Pragma: 'no-cache' });
  });

  router.get('/identity/connect/userinfo', (req, res) => {
    if (!bearerOf(req)) return sendJson(res, 401, { error: 'invalid_token' }, { 'WWW-Authenticate': 'Bearer' });
    sendJson(res, 200, profile);
  });

  // Replace the profile (the request body is the userinfo answer).
  router.post('/__control/identity/profile', (req, res, call) => {
    profile = parseJson(call.body);
    sendJson(res, 200, { ok: true });
  });

  // Change what successful token answers carry until the next reset:
  // {"set": {member: any JSON}, "remove": [member names]}; each call replaces
  // the previous one.
  router.post('/__control/identity/token-answer', (req, res, call) => {
    answerOverrides = validateAnswerOverrides(parseJson(call.body));
    sendJson(res, 200, { ok: true });
  });

  // A live refresh token with every configured scope word, as a stored
  // sign-in from an earlier run would hold.
  router.post('/__control/identity/refresh-token', (req, res) => {
    const token = opaqueText(32);
    refreshTokens.set(token, { scopes: [...client.scopes], grant: null });
    sendJson(res, 200, { refresh_token: token });
  });

  router.get('/__control/identity/state', (req, res) => {
    const now = Date.now();
    sendJson(res, 200, {
      live_codes: [...codes.values()].filter((c) => !c.used && now <= c.expiresAt).length,
      live_refresh_tokens: refreshTokens.size,
      last_token_request: lastTokenRequest,
    });
  });
}
