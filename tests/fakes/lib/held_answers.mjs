// Holding and failing a service's answers on demand, by route name: the
// controls a test uses to see a page wait for, or recover from, one answer.
//
//   const held = heldAnswers(router, { prefix: '/__control/marketplace', routes: ['products'], failure: {...} });
//   if (!(await held.admit('products', req, res, query))) return;   // answered (failed) or gone while held
//   ctx.onReset(held.reset);
//
// Controls under `prefix`: POST gate {route, query?} holds matching
// requests; POST release {route, query?, count?} lets them go (all, and the
// gate with them, without a count); GET gate lists who waits; POST fail
// {route, query?, status, body?, times?} answers them with an error
// (`answer(res, {status, body})` when given, for a service whose errors
// are not JSON).
import { BadRequest, parseJson, sendBytes, sendJson } from './http.mjs';

const queryMatches = (want, query) => Object.entries(want ?? {}).every(([k, v]) => query.get(k) === v);

export function heldAnswers(router, { prefix, routes, failure: defaultFailure, answer }) {
  let gates = []; // { route, query: {k: v}, waiting: [{ res, resume, query, closed }] }
  let failures = []; // { route, query, status, body, remaining }

  const reset = () => {
    for (const gate of gates) for (const w of gate.waiting) w.res.socket?.destroy();
    gates = [];
    failures = [];
  };

  // Fails or holds a request by the control settings; false when answered here.
  async function admit(route, req, res, query) {
    const failure = failures.find((f) => f.route === route && queryMatches(f.query, query));
    if (failure) {
      if (--failure.remaining <= 0) failures.splice(failures.indexOf(failure), 1);
      if (answer) answer(res, failure);
      else if (typeof failure.body === 'string') sendBytes(res, failure.status, Buffer.from(failure.body), 'text/plain; charset=utf-8');
      else sendJson(res, failure.status, failure.body ?? defaultFailure);
      return false;
    }
    const gate = gates.find((g) => g.route === route && queryMatches(g.query, query));
    if (gate) {
      const entry = { res, query: Object.fromEntries(query), closed: false };
      const released = new Promise((resume) => (entry.resume = resume));
      gate.waiting.push(entry);
      res.on('close', () => {
        entry.closed = true;
        gate.waiting = gate.waiting.filter((w) => w !== entry);
      });
      await released;
      if (entry.closed) return false;
    }
    return true;
  }

  const routeOf = (body) => {
    if (!routes.includes(body?.route)) throw new BadRequest(`"route" must be one of ${routes.join(', ')}`);
    if (body.query !== undefined && (typeof body.query !== 'object' || body.query === null || Array.isArray(body.query))) {
      throw new BadRequest('"query" is an object of query parameter values');
    }
    return body.route;
  };

  router.post(`${prefix}/gate`, (req, res, call) => {
    const body = parseJson(call.body);
    gates.push({ route: routeOf(body), query: body.query ?? {}, waiting: [] });
    sendJson(res, 200, { ok: true });
  });

  router.post(`${prefix}/release`, (req, res, call) => {
    const body = parseJson(call.body);
    const route = routeOf(body);
    const gate = gates.find((g) => g.route === route && JSON.stringify(g.query) === JSON.stringify(body.query ?? {}));
    if (!gate) return sendJson(res, 404, { error: 'no such gate' });
    const count = body.count ?? gate.waiting.length;
    if (!Number.isInteger(count) || count < 0) throw new BadRequest('"count" must be a whole number');
    const out = gate.waiting.splice(0, count);
    if (body.count === undefined) gates.splice(gates.indexOf(gate), 1);
    for (const w of out) w.resume();
    sendJson(res, 200, { ok: true, released: out.length });
  });

  router.get(`${prefix}/gate`, (req, res) => {
    sendJson(res, 200, { waiting: gates.flatMap((g) => g.waiting.map((w) => ({ route: g.route, query: w.query }))) });
  });

  router.post(`${prefix}/fail`, (req, res, call) => {
    const body = parseJson(call.body);
    const route = routeOf(body);
    const { status, times } = body;
    if (!Number.isInteger(status) || status < 400 || status > 599) throw new BadRequest('"status" must be from 400 to 599');
    if (times !== undefined && !(Number.isInteger(times) && times >= 1)) throw new BadRequest('"times" must be >= 1');
    failures.push({ route, query: body.query ?? {}, status, body: body.body, remaining: times ?? Infinity });
    sendJson(res, 200, { ok: true });
  });

  return { admit, reset };
}
