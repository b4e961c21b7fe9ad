// The test-facing side of the fake server: the request log, injected rules
// and the reset/status endpoints under /__control/. Control requests are
// neither logged nor subject to rules, so a test can always reach them.
import { BadRequest, sendJson } from './http.mjs';

const LOG_BODY_LIMIT = 64 * 1024;

export const CONTROL_PREFIX = '/__control/';

export function isControlPath(pathname) {
  return pathname === '/__control' || pathname.startsWith(CONTROL_PREFIX);
}

function validateRule(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw new BadRequest('a rule is a JSON object');
  const { method, path, status, body, content_type: contentType, delay_ms: delayMs, hold, drop, times } = input;
  if (typeof path !== 'string' || !path.startsWith('/')) throw new BadRequest('rule "path" must be a string starting with "/"');
  if (method !== undefined && (typeof method !== 'string' || method === '')) throw new BadRequest('rule "method" must be a non-empty string');
  if (status !== undefined && !(Number.isInteger(status) && status >= 100 && status <= 599)) throw new BadRequest('rule "status" must be an integer from 100 to 599');
  if (delayMs !== undefined && !(Number.isFinite(delayMs) && delayMs >= 0)) throw new BadRequest('rule "delay_ms" must be a number >= 0');
  if (times !== undefined && !(Number.isInteger(times) && times >= 1)) throw new BadRequest('rule "times" must be an integer >= 1');
  for (const [k, v] of [['hold', hold], ['drop', drop]]) {
    if (v !== undefined && typeof v !== 'boolean') throw new BadRequest(`rule "${k}" must be a boolean`);
  }
  if (hold && drop) throw new BadRequest('a rule cannot both hold and drop');
  const answers = status !== undefined || body !== undefined;
  if ((hold || drop) && answers) throw new BadRequest('a rule that holds or drops cannot also answer');
  if (!answers && !hold && !drop && delayMs === undefined) throw new BadRequest('a rule needs one of "status", "body", "delay_ms", "hold", "drop"');
  if (contentType !== undefined && (typeof contentType !== 'string' || body === undefined)) {
    throw new BadRequest('rule "content_type" must be a string and comes with a "body"');
  }
  return {
    method: method?.toUpperCase(),
    path,
    status,
    body,
    contentType,
    delayMs: delayMs ?? 0,
    hold: hold === true,
    drop: drop === true,
    remaining: times ?? Infinity,
  };
}

function rulePathMatches(rulePath, pathname, pathWithQuery) {
  // A rule path with a query compares against the full request target.
  const target = rulePath.includes('?') ? pathWithQuery : pathname;
  if (rulePath.endsWith('*')) return target.startsWith(rulePath.slice(0, -1));
  return target === rulePath;
}

export class Control {
  log = [];
  rules = [];
  held = new Set(); // responses of held requests, ended on reset/close

  // `bytes` is the body's size as sent. A streamed route logs the body as ""
  // and the caller raises `bytes` on the returned entry as the body arrives.
  record(req, pathWithQuery, bodyText, bytes) {
    const entry = {
      method: req.method,
      path: pathWithQuery,
      headers: { ...req.headers },
      body: bodyText.length > LOG_BODY_LIMIT ? bodyText.slice(0, LOG_BODY_LIMIT) : bodyText,
      bytes,
      time: new Date().toISOString(),
    };
    this.log.push(entry);
    return entry;
  }

  // Validates and appends a rule (also used by services that offer a
  // shorthand for their own failures); -> the number of rules.
  addRule(input) {
    this.rules.push(validateRule(input));
    return this.rules.length;
  }

  // The first live rule for this request, with one of its uses spent.
  takeRule(method, pathname, pathWithQuery) {
    const index = this.rules.findIndex(
      (r) => (r.method === undefined || r.method === method) && rulePathMatches(r.path, pathname, pathWithQuery),
    );
    if (index < 0) return null;
    const rule = this.rules[index];
    if (--rule.remaining <= 0) this.rules.splice(index, 1);
    return rule;
  }

  hold(res) {
    this.held.add(res);
    res.on('close', () => this.held.delete(res));
  }

  releaseHeld() {
    for (const res of this.held) res.socket?.destroy();
    this.held.clear();
  }

  register(router, ctx) {
    router.get('/__control/status', (req, res) => sendJson(res, 200, { ok: true, port: ctx.port() }));
    router.get('/__control/log', (req, res) => sendJson(res, 200, this.log));
    router.post('/__control/rules', (req, res, call) => {
      sendJson(res, 200, { ok: true, rules: this.addRule(call.json()) });
    });
    router.post('/__control/reset', (req, res) => {
      ctx.reset();
      sendJson(res, 200, { ok: true });
    });
  }

  reset() {
    this.log = [];
    this.rules = [];
    this.releaseHeld();
  }
}
