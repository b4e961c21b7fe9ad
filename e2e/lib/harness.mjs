// Browser tests: Debian's Chromium driven by playwright-core, the built web
// application served from loopback, a scripted host and the fake services.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from './static-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
const distDir = process.env.WEB_DIST_DIR ?? path.join(repoRoot, 'web/dist/app/browser');
const fakeHostSource = await readFile(path.join(here, 'fake-host.js'), 'utf8');

const CHROMIUM_ARGS = [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** Starts the fake services on a free port; resolves to {url, control(path, body), close}. */
export async function startFakeServices() {
  const child = spawn(process.execPath, [path.join(repoRoot, 'tests/fakes/server.mjs'), '--port', '0'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    let buffered = '';
    child.stdout.on('data', (d) => {
      buffered += d;
      const m = buffered.match(/listening (\d+)/);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`fake services exited (${code})`)));
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    async control(p, body) {
      const r = await fetch(url + p, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
      return r.headers.get('content-type')?.includes('json') ? r.json() : r.text();
    },
    close: () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); }),
  };
}

/** Carries out the page's plugin:http|* calls with Node's fetch. */
function httpBridge() {
  const requests = new Map();
  let nextRid = 1;
  return async (cmd, args) => {
    try {
      if (cmd === 'plugin:http|fetch') {
        const rid = nextRid++;
        requests.set(rid, { args });
        return { ok: true, value: rid };
      }
      const entry = requests.get(args.rid);
      if (!entry) return { ok: false, error: 'unknown request id' };
      if (cmd === 'plugin:http|fetch_send') {
        const { method, url, headers, body } = entry.args;
        entry.controller = new AbortController();
        const r = await fetch(url, {
          method, headers: headers ?? [], signal: entry.controller.signal,
          body: body == null ? undefined : Buffer.from(body, 'base64'),
        });
        entry.body = Buffer.from(await r.arrayBuffer());
        return { ok: true, value: { status: r.status, statusText: r.statusText, url: r.url, headers: [...r.headers], rid: args.rid } };
      }
      if (cmd === 'plugin:http|fetch_read_body') {
        requests.delete(args.rid);
        return { ok: true, value: { base64: (entry.body ?? Buffer.alloc(0)).toString('base64') } };
      }
      if (cmd === 'plugin:http|fetch_cancel') {
        entry.controller?.abort();
        requests.delete(args.rid);
        return { ok: true, value: null };
      }
      return { ok: false, error: `${cmd} is not supported` };
    } catch (e) {
      return { ok: false, error: String(e?.message ?? e) };
    }
  };
}

/**
 * Opens the app (or the test page built into `dist`) at `route` with a
 * scripted host. Returns {page, calls(),
 * emit(event, payload), close()}.
 */
export async function openApp({ route = '/', answers = {}, dist = distDir, storage = {} } = {}) {
  const server = await startStaticServer(dist);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const context = await browser.newContext();
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.exposeFunction('__hostHttp', httpBridge());
  await page.addInitScript(`(${fakeHostSource})(${JSON.stringify({ answers })});`);
  // Local storage as an earlier session left it (a tour already seen, ...).
  if (Object.keys(storage).length) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  await page.goto(server.url + route);
  return {
    page,
    consoleErrors,
    calls: () => page.evaluate(() => window.__HOST_CALLS__),
    callsOf: async (cmd) => (await page.evaluate(() => window.__HOST_CALLS__)).filter((c) => c.cmd === cmd),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__HOST_EMIT__(e, p), [event, payload]),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * The host's answers of a signed-in start against the fake services at
 * `apiBase`: their configuration, a valid token, no Revit, a first window.
 */
export function signedInAnswers(apiBase) {
  return {
    get_app_config: { value: configText(apiBase) },
    get_token: { value: JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 }) },
    show_app: { value: null },
    get_revit_instances: { value: [] },
    'plugin:fs|exists': { value: false },
    'plugin:window|is_maximized': { value: false },
  };
}

/** The configuration text get_app_config answers, pointing at `apiBase`. */
export function configText(apiBase, overrides = {}) {
  return JSON.stringify({
    api: { accounts: `${apiBase}/identity`, marketplace: apiBase, telemetry: apiBase, gateway: apiBase, library: apiBase,
      quevant: `${apiBase}/service/gateway/orvel-manager` },
    web: { accounts: `${apiBase}/web/accounts`, marketplace: `${apiBase}/web/marketplace`, business_app: `${apiBase}/web/business`,
      publish_content_api: `${apiBase}/web/publish`, marketing: `${apiBase}/web/marketing`, quevant: `${apiBase}/web/quevant` },
    application_insights: { instrumentation_key: '0f6c1a52-7d3e-4b8a-9c21-5e4d3b2a1f00' },
    config_cat_key: 'localfakeconfigcatkey0/localfakeconfigcatkey1',
    beta: false,
    allowed_upload_file_extensions: { materials: ['jpg', 'jpeg', 'tiff', 'tif', 'png', 'gif', 'adsklib'],
      revit_families: ['rfa'], revit_projects: ['rvt'], pdf: ['pdf'], revit_templates: ['rte'] },
    ...overrides,
  });
}
