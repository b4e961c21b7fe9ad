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
  if (typeof rule.body === 'string') return sendText(res, status, rule.body);
  return sendJson(res, status, rule.body);
}

export async function startFakeServer({ host = '127.0.0.1', port = 4510 } = {}) {
  const router = new Router();
  const control = new Control();
  const resetHooks = [];
  let boundPort = 0;

  const ctx = {
    host,
    port: () => boundPort,
    baseUrl: () => `http://${host.includes(':') ? `[${host}]` : host}:${boundPort}`,
    // Service modules keep their own state and clear it here.
    onReset: (fn) => resetHooks.push(fn),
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
    const body = await readBody(req);

    if (!isControlPath(pathname)) {
      control.record(req, pathWithQuery, logText(req, body));
      const rule = control.takeRule(req.method, pathname, pathWithQuery);
      if (rule) {
        if (rule.delayMs > 0) await sleep(rule.delayMs);
        if (rule.drop) return req.socket.destroy();
        if (rule.hold) return control.hold(res);
        if (rule.status !== undefined || rule.body !== undefined) return answerRule(res, rule);
      }
    }

    const found = router.match(req.method, pathname);
    if (!found) return sendJson(res, 404, { error: 'not found' });
    const call = {
      params: found.params,
      query: url.searchParams,
      body,
      text: () => body.toString('utf8'),
      json: () => parseJson(body),
      decodedBody: () => decodeContent(req.headers['content-encoding'], body),
    };
    await found.handler(req, res, call);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      if (res.headersSent) return res.destroy();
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
