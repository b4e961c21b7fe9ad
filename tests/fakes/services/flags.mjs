// The feature-flag service's configuration download, as its browser SDK
// fetches it: GET /configuration-files/<sdk key>/config_v6.json (the key is
// two parts joined by "/"), answered with the flags in the service's config
// JSON (v6) format, an ETag, and the CORS header the real CDN sends, since
// the page's SDK fetches it directly. A repeated ETag (the SDK sends it as
// the `ccetag` query parameter, or If-None-Match) gets a 304.
//
// The local build's flags are the ones the local run wants to see on; tests
// switch them with POST /__control/flags.
import { createHash } from 'node:crypto';
import { BadRequest, parseJson, sendEmpty, sendJson } from '../lib/http.mjs';

export const LOCAL_FLAGS = {
  showProjectsV2: true,
  showAddToLibraryButton: true,
  showInfoBanner: false,
  infoBannerMessage: '',
};

const SDK_KEY_PART = /^[A-Za-z0-9_-]{22}$/;
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'ETag' };

// A value as a setting of the config JSON: its type number and wrapped value.
function setting(key, value) {
  if (typeof value === 'boolean') return { t: 0, v: { b: value }, i: `${key}-${value}` };
  if (typeof value === 'string') return { t: 1, v: { s: value }, i: `${key}-s` };
  if (Number.isInteger(value)) return { t: 2, v: { i: value }, i: `${key}-i` };
  if (typeof value === 'number') return { t: 3, v: { d: value }, i: `${key}-d` };
  throw new BadRequest(`flag "${key}" must be a boolean, text or number`);
}

export function register(router, ctx) {
  const start = () => (ctx.flags === 'defaults' ? {} : { ...LOCAL_FLAGS });
  let flags = start();
  ctx.onReset(() => (flags = start()));

  const configJson = () =>
    JSON.stringify({
      p: { u: ctx.baseUrl(), r: 0, s: 'local-fake-salt' },
      f: Object.fromEntries(Object.entries(flags).map(([k, v]) => [k, setting(k, v)])),
    });

  router.get('/configuration-files/:keyA/:keyB/config_v6.json', (req, res, call) => {
    if (!SDK_KEY_PART.test(call.params.keyA) || !SDK_KEY_PART.test(call.params.keyB)) {
      return sendJson(res, 404, { error: 'unknown SDK key' }, CORS);
    }
    const text = configJson();
    const etag = `"${createHash('sha256').update(text).digest('hex').slice(0, 16)}"`;
    if (call.query.get('ccetag') === etag || req.headers['if-none-match'] === etag) {
      return sendEmpty(res, 304, { ...CORS, ETag: etag });
    }
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', ETag: etag, 'Content-Length': Buffer.byteLength(text), ...CORS });
    res.end(text);
  });

  // {name: value, ...}: sets those flags (null removes one, so the SDK gives
  // its default); answers every flag now served.
  router.post('/__control/flags', (req, res, call) => {
    const body = parseJson(call.body);
    if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new BadRequest('a JSON object of flags is required');
    const next = { ...flags };
    for (const [key, value] of Object.entries(body)) {
      if (value === null) delete next[key];
      else {
        setting(key, value);
        next[key] = value;
      }
    }
    flags = next;
    sendJson(res, 200, flags);
  });

  router.get('/__control/flags', (req, res) => sendJson(res, 200, flags));
}
