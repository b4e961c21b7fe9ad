// Builds the fake services server: one node:http server, one router, every
// service module registered on it. Used by server.mjs (the command line) and
// importable by JavaScript test runners that want the server in-process.
import { createServer } from 'node:http';
import { Router } from './router.mjs';
import { Control, isControlPath } from './control.mjs';
import { BadRequest, decodeContent, parseJson, readBody, sendEmpty, sendJson, sendText } from './http.mjs';
import { services } from '../services/index.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function logText(req, body) {
  // Log what the sender meant: a compressed body is logged decompressed.
  try {
    return decodeContent(req.headers['content-encoding'], body).toString('utf8');
  } catch {
    return body.toString('utf8');
  }
}

function answerRule(res, rule) {
  const status = rule.status ?? 200;
  if (rule.body === undefined) return sendEmpty(res, status);
  if (typeof rule.body === 'string') return sendText(res, status, rule.body, rule.contentType);
  if (rule.contentType) return sendText(res, status, JSON.stringify(rule.body), rule.contentType);
  return sendJson(res, status, rule.body);
}

// A streamed route's body: read by the handler as it arrives, counted into
// the log entry on the way.
function streamedBody(req, res, entry) {
  let reading = false;
  // Node discards a body still unread when its answer is complete; read what
  // nobody reads (a refusal, a rule's answer) so the log shows its full size.
  res.once('prefinish', () => reading || drainBody(req, entry));
  return (async function* () {
    reading = true;
    for await (const chunk of req) {
      entry.bytes += chunk.length;
      yield chunk;
    }
  })();
}

function drainBody(req, entry) {
  if (req.readableEnded || req.destroyed) return;
  req.on('data', (chunk) => (entry.bytes += chunk.length));
  req.on('error', () => {});
  req.resume();
}

function bufferedCall(req, url, found, body) {
  return {
    params: found.params,
    query: url.searchParams,
    body,
    text: () => body.toString('utf8'),
    json: () => parseJson(body),
    decodedBody: () => decodeContent(req.headers['content-encoding'], body),
  };
}

// `flags`: "local" (the local build's feature flags) or "defaults" (none).
export async function startFakeServer({ host = '127.0.0.1', port = 4510, flags = 'local' } = {}) {
  const router = new Router();
  const control = new Control();
  const resetHooks = [];
  let boundPort = 0;

  const ctx = {
    host,
    flags,
    port: () => boundPort,
    baseUrl: () => `http://${host.includes(':') ? `[${host}]` : host}:${boundPort}`,
    // Service modules keep their own state and clear it here.
    onReset: (fn) => resetHooks.push(fn),
    // A rule as POST /__control/rules takes it (a BadRequest when invalid).
    addRule: (input) => control.addRule(input),
    reset: () => {
      control.reset();
      for (const fn of resetHooks) fn();
    },
  };

  control.register(router, ctx);
  for (const service of services) service.register(router, ctx);

  async function handle(req, res) {
    const url = new URL(req.url, 'http://fake.invalid');
    const pathname = url.pathname;
    const pathWithQuery = pathname + url.search;
    const found = router.match(req.method, pathname);

    if (isControlPath(pathname)) {
      if (!found) return sendJson(res, 404, { error: 'not found' });
      return found.handler(req, res, bufferedCall(req, url, found, await readBody(req)));
    }

    // A streamed route reads its body itself (uploads of any size); every
    // other body is read whole before rules and routes see the request.
    const streamed = found?.stream === true;
    const body = streamed ? null : await readBody(req);
    const entry = control.record(req, pathWithQuery, streamed ? '' : logText(req, body), streamed ? 0 : body.length);
    const stream = streamed ? streamedBody(req, res, entry) : null;

    const rule = control.takeRule(req.method, pathname, pathWithQuery);
    if (rule) {
      if (rule.delayMs > 0) await sleep(rule.delayMs);
      if (rule.drop) return req.socket.destroy();
      if (rule.hold) {
        if (streamed) drainBody(req, entry);
        return control.hold(res);
      }
      if (rule.status !== undefined || rule.body !== undefined) return answerRule(res, rule);
    }

    if (!found) return sendJson(res, 404, { error: 'not found' });
    if (streamed) return found.handler(req, res, { params: found.params, query: url.searchParams, stream });
    return found.handler(req, res, bufferedCall(req, url, found, body));
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      // A sender that went away mid-body has nobody left to answer.
      if (res.headersSent || (req.destroyed && !req.complete)) return res.destroy();
      if (e instanceof BadRequest) return sendJson(res, 400, { error: e.message });
      process.stderr.write(`fake services: ${req.method} ${req.url}: ${e.stack ?? e}\n`);
      sendJson(res, 500, { error: String(e.message ?? e) });
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  boundPort = server.address().port;

  return {
    port: boundPort,
    baseUrl: ctx.baseUrl(),
    close: () =>
      new Promise((resolve) => {
        control.releaseHeld();
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
