// Application Insights ingestion. Accepts what the real endpoint accepts: a
// JSON array of envelopes or newline-delimited envelopes, optionally gzip
// compressed, and answers with the same per-item report (200 all accepted,
// 206 some, 400 none). Envelopes missing a field the real service requires
// are rejected with its message, so a malformed record fails a test here
// rather than disappearing in production.
import { sendJson } from '../lib/http.mjs';

function requiredMissing(type, field, value) {
  return `Field '${field}' on type '${type}' is required but missing or empty. Expected: string, Actual: ${value === undefined ? 'undefined' : typeof value}`;
}

function envelopeError(item) {
  if (item === null || typeof item !== 'object' || Array.isArray(item)) return 'Invalid envelope: expected a JSON object';
  for (const field of ['name', 'time', 'iKey']) {
    if (typeof item[field] !== 'string' || item[field] === '') return requiredMissing('Envelope', field, item[field]);
  }
  const data = item.data;
  if (data === null || typeof data !== 'object' || typeof data.baseType !== 'string' || data.baseType === '') {
    return requiredMissing('Data', 'baseType', data?.baseType);
  }
  return null;
}

// -> { items: [{ value } | { error }] } or { error } when the body as a whole is unreadable
function parseItems(text) {
  const trimmed = text.trim();
  if (trimmed === '') return { error: 'Request body is empty' };
  if (trimmed.startsWith('[')) {
    try {
      const array = JSON.parse(trimmed);
      return { items: array.map((value) => ({ value })) };
    } catch (e) {
      return { error: `Invalid JSON array: ${e.message}` };
    }
  }
  const items = trimmed
    .split(/\r?\n/)
    .filter((line) => line.trim() !== '')
    .map((line) => {
      try {
        return { value: JSON.parse(line) };
      } catch (e) {
        return { error: `Invalid JSON: ${e.message}` };
      }
    });
  return { items };
}

export function register(router, ctx) {
  let envelopes = [];
  ctx.onReset(() => {
    envelopes = [];
  });

  const track = (req, res, call) => {
    let text;
    try {
      text = call.decodedBody().toString('utf8');
    } catch (e) {
      return sendJson(res, 400, { itemsReceived: 0, itemsAccepted: 0, errors: [{ index: 0, statusCode: 400, message: e.message }] });
    }
    const parsed = parseItems(text);
    if (parsed.error) {
      return sendJson(res, 400, { itemsReceived: 0, itemsAccepted: 0, errors: [{ index: 0, statusCode: 400, message: parsed.error }] });
    }
    const errors = [];
    parsed.items.forEach((item, index) => {
      const message = item.error ?? envelopeError(item.value);
      if (message) errors.push({ index, statusCode: 400, message });
      else envelopes.push(item.value);
    });
    const received = parsed.items.length;
    const accepted = received - errors.length;
    const status = errors.length === 0 ? 200 : accepted > 0 ? 206 : 400;
    sendJson(res, status, { itemsReceived: received, itemsAccepted: accepted, errors });
  };
  router.post('/v2/track', track);
  router.post('/v2.1/track', track);

  router.get('/__control/telemetry', (req, res) => sendJson(res, 200, envelopes));
}
