// The Discover pages of the real program, driven through WebKitWebDriver
// (started by run.sh) against the fake marketplace, signed in through the
// fake identity server:
//
//   search:  from the Enter key in the search bar to 48 result cards in the
//            page and painted, from the start page and from another search's
//            results;
//   scroll:  from scrolling the results to their end to 96 cards painted;
//   catalog: a generated 20 MB UTF-16LE type catalog turned from the host's
//            Base64 into bytes, decoded and parsed by the page's own
//            functions, with the longest gap between two frames meanwhile.
//
//   node discover.mjs --driver URL --binary PATH --fakes URL
//                     [--rounds 10] [--catalog-rounds 5] [--catalog-mb 20]
//                     [--parts search,catalog] [--diagnose yes]
//
// Figures are computed in the page (performance.now(), requestAnimationFrame);
// one tab-separated line per measurement on stdout, the summary on stderr.
import { log, loadAverage, ms, openSignedIn, pageHelpers, record, sleep, summary, until } from '../lib/real-window.mjs';
import { parseArgs, webDriver } from '../lib/webdriver.mjs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '..', '..');

const args = parseArgs();
const DRIVER = args.driver;
const FAKES = args.fakes ?? 'http://127.0.0.1:4510';
const ROUNDS = Number(args.rounds ?? 10);
const CATALOG_ROUNDS = Number(args['catalog-rounds'] ?? 5);
const CATALOG_BYTES = Number(args['catalog-mb'] ?? 20) * 1e6;
const PARTS = (args.parts ?? 'search,catalog').split(',');


// ---- WebDriver ----
const driver = webDriver(DRIVER);
const { click, sendKeys, sync, page } = pageHelpers(driver);

// ---- the in-page probe ----
// Installed once: a requestAnimationFrame loop that keeps frame times, a
// log of the page's messages to the host (command, address, send and reply
// times), and a watcher that settles when the results show `count` cards of
// a given first product, none of them a placeholder.
const PROBE = String.raw`
if (window.__dbench) return 'already';
const frames = [];
const loop = (t) => { frames.push(performance.now()); if (frames.length > 20000) frames.splice(0, 10000); requestAnimationFrame(loop); };
requestAnimationFrame(loop);
const hostLog = [];
let hostLogged = false;
try {
  const handler = window.webkit.messageHandlers.host;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const entry = { sent: performance.now() };
    try {
      const m = JSON.parse(message);
      entry.cmd = m.cmd;
      entry.url = m.args && m.args.url;
      entry.rid = m.args && m.args.rid;
    } catch {}
    hostLog.push(entry);
    return post(message).then((reply) => {
      entry.replied = performance.now();
      try {
        const r = typeof reply === 'string' ? JSON.parse(reply) : reply;
        if (entry.cmd === 'plugin:http|fetch' && r && r.ok) entry.rid = r.value;
      } catch {}
      return reply;
    });
  };
  hostLogged = true;
} catch {}
const cards = () => document.querySelectorAll('discover-products app-product-card');
const shows = (count, first) => {
  const list = cards();
  return list.length === count && list[0].getAttribute('data-product-id') === first &&
    !document.querySelector('discover-products app-product-card.shimmer');
};
// The longest gap between two frames overlapping [from, to]; with
// "starting": only gaps that began inside it.
const longestGap = (from, to, starting = false) => {
  let max = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    if (starting && frames[i - 1] < from) continue;
    max = Math.max(max, frames[i] - frames[i - 1]);
  }
  return max;
};
// Frames per second over [from, to].
const frameRate = (from, to) => frames.filter((t) => t >= from && t <= to).length / ((to - from) / 1000);
// Resolves with the times of the first state in which the results show
// them: the DOM change; the next frame's callback; a task after that frame
// (the main thread has laid it out and painted it); and the callback of the
// frame after it, which WebKit starts only once the compositor has taken
// the one with the cards: the time they are on screen.
let violations = 0;
document.addEventListener('securitypolicyviolation', () => violations++);
const watch = (count, first) => new Promise((resolve) => {
  const settle = () => {
    const dom = performance.now();
    observer.disconnect();
    // With --diagnose: style and layout forced right away, timed apart.
    let layout = null;
    if (window.__dbenchDiagnose) {
      const t = performance.now();
      void document.body.offsetHeight;
      layout = performance.now() - t;
    }
    // The first task after the change: how long the main thread stays busy.
    let free = null;
    setTimeout(() => (free = performance.now()), 0);
    requestAnimationFrame(() => {
      const frame = performance.now();
      let rendered = null;
      setTimeout(() => (rendered = performance.now()), 0);
      requestAnimationFrame(() => resolve({ dom, free, frame, rendered, paint: performance.now(), layout, violations }));
    });
  };
  const observer = new MutationObserver(() => { if (shows(count, first)) settle(); });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
});
window.__dbench = { frames, hostLog, hostLogged, cards, shows, longestGap, frameRate, watch };
return 'installed';
`;

// What the host log says about the results request made after `t0`.
const REQUEST_TIMES = String.raw`
const requestTimes = (t0, page) => {
  const log = window.__dbench.hostLog;
  // The first page's address has no page number.
  const pageOf = (url) => Number(new URL(url).searchParams.get('page') || 1);
  const fetch = log.find((e) => e.sent >= t0 && e.cmd === 'plugin:http|fetch' && e.url &&
    e.url.includes('/search2/v1/products?') && e.url.includes('pageSize=48') && pageOf(e.url) === page);
  if (!fetch) return null;
  const send = log.find((e) => e.cmd === 'plugin:http|fetch_send' && e.rid === fetch.rid);
  const body = log.find((e) => e.cmd === 'plugin:http|fetch_read_body' && e.rid === fetch.rid);
  return {
    request: fetch.sent, created: fetch.replied, sent: send && send.sent, head: send && send.replied,
    read: body && body.sent, body: body && body.replied,
  };
};`;

// Arms the watcher and a listener for the Enter key; the promise lands in
// window.__dbench.pending.
const ARM_SEARCH = String.raw`
const [count, first] = arguments;
const b = window.__dbench;
b.pending = new Promise((resolve) => {
  let t0 = null;
  const onKey = (e) => { if (e.key === 'Enter' && t0 === null) t0 = performance.now(); };
  window.addEventListener('keydown', onKey, true);
  b.watch(count, first).then((times) => {
    window.removeEventListener('keydown', onKey, true);
    resolve({ t0, ...times });
  });
});
return true;`;

const FINISH = String.raw`
const [page] = arguments;
${REQUEST_TIMES}
const b = window.__dbench;
const timeout = new Promise((r) => setTimeout(() => r({ error: 'the results did not show' }), 20000));
const times = await Promise.race([b.pending, timeout]);
if (times.error) return times;
return { ...times, request: requestTimes(times.t0, page), gap: b.longestGap(times.t0, times.paint), cards: b.cards().length };`;

const SCROLL = String.raw`
const [count, first] = arguments;
${REQUEST_TIMES}
const b = window.__dbench;
const before = b.cards().length;
const scroller = document.getElementById('products-scroll-element');
const watched = b.watch(count, first);
const t0 = performance.now();
scroller.scrollTop = scroller.scrollHeight;
const timeout = new Promise((r) => setTimeout(() => r({ error: 'the next page did not show' }), 20000));
const times = await Promise.race([watched, timeout]);
if (times.error) return { ...times, before, now: b.cards().length };
return { t0, before, ...times, request: requestTimes(t0, 2), gap: b.longestGap(t0, times.paint), cards: b.cards().length };`;

// ---- figures ----
// Splits one interaction's time: until the page asked for the results,
// the host's HTTP channel (request to body), from the body to the cards
// in the page, and from there to the painted frame.
// The HTTP channel's time is split into its three host commands: creating
// the request, sending it (until the answer's head), reading the body.
function split(r) {
  const q = r.request ?? {};
  return {
    total: r.paint - r.t0,
    dom: r.dom - r.t0,
    to_request: q.request - r.t0,
    http: q.body - q.request,
    http_create: q.created - q.request,
    http_send: q.head - q.sent,
    http_body: q.body - q.read,
    body_to_dom: r.dom - q.body,
    dom_to_task: (r.free ?? NaN) - r.dom,
    dom_to_frame: r.frame - r.dom,
    frame_rendered: (r.rendered ?? NaN) - r.frame,
    frame_to_next_frame: r.paint - r.frame,
    longest_frame_gap: r.gap,
    ...(r.layout === null ? {} : { forced_layout: r.layout, blocked_loads_so_far: r.violations }),
  };
}

async function firstProduct(term) {
  const q = new URLSearchParams({
    projectLocationCountryIsoCode: 'null',
    fullText: term,
    pageSize: '48',
    page: '1',
  });
  const res = await fetch(`${FAKES}/search2/v1/products?${q}`, {
    headers: { authorization: 'Bearer bench' },
  });
  const answer = await res.json();
  if (answer.meta.totalCount < 96)
    throw new Error(`the term "${term}" finds ${answer.meta.totalCount} products, fewer than 96`);
  return answer.data[0].id;
}

async function search(term, first, label) {
  const input = '[data-test=discover-search-input]';
  // The field gets the term as typed (its input event), then the Enter key.
  await sync(
    `const i = document.querySelector(arguments[0]); i.focus(); i.value = arguments[1];
              i.dispatchEvent(new Event('input', { bubbles: true }));`,
    input,
    term,
  );
  await sleep(300);
  await sync(ARM_SEARCH, 48, first);
  await sendKeys(input, '\uE007');
  const r = await page(FINISH, 1);
  if (r.error) throw new Error(`${label} "${term}": ${r.error}`);
  record(label, split(r));
}

async function scroll(first) {
  await sleep(700);
  const r = await page(SCROLL, 96, first);
  if (r.error) throw new Error(`next page: ${r.error} (${r.before} -> ${r.now} cards)`);
  if (r.before !== 48) throw new Error(`next page: ${r.before} cards before scrolling, not 48`);
  record('next page (48 -> 96)', split(r));
}

async function searchPart() {
  const terms = ['r', 'e'];
  const firsts = await Promise.all(terms.map(firstProduct));
  await click('[data-test=sidebar-discover]');
  await until(
    'the Discover start page',
    async () => (await sync(`return !!document.querySelector('app-category-card')`)) === true,
  );
  log(`probe: ${await sync(PROBE)}; host log ${await sync('return window.__dbench.hostLogged')}`);
  if (args.diagnose === 'yes') await sync('window.__dbenchDiagnose = true;');
  await sleep(1000);
  const idle =
    await page(`const b = window.__dbench; const t = performance.now(); await new Promise(r => setTimeout(r, 2000));
                           const e = performance.now(); return [b.longestGap(t, e), b.frameRate(t, e)];`);
  log(
    `start page idle for 2 s: longest frame gap ${ms(idle[0])} ms, ${idle[1].toFixed(0)} frames/s`,
  );
  log(`window ${JSON.stringify(await sync('return [innerWidth, innerHeight, devicePixelRatio]'))}`);
  for (let round = 0; round < ROUNDS; round++) {
    const [a, b] = round % 2 ? [1, 0] : [0, 1];
    // From the start page.
    await click('[data-test=sidebar-discover]');
    await until(
      'the start page',
      async () => (await sync(`return !document.querySelector('discover-products')`)) === true,
    );
    await sleep(700);
    await search(terms[a], firsts[a], 'search from the start page');
    await scroll(firsts[a]);
    // From the results of the other term.
    await sleep(700);
    await search(terms[b], firsts[b], 'search from other results');
    await scroll(firsts[b]);
  }
  // The results standing still, 96 cards: how fast the page draws at rest.
  await sleep(1000);
  const rest =
    await page(`const b = window.__dbench; const t = performance.now(); await new Promise(r => setTimeout(r, 2000));
                           const e = performance.now(); return [b.longestGap(t, e), b.frameRate(t, e)];`);
  log(
    `results (96 cards) idle for 2 s: longest frame gap ${ms(rest[0])} ms, ${rest[1].toFixed(0)} frames/s`,
  );
  // What keeps drawing while nothing changes.
  const running = await sync(`return document.getAnimations().map((a) => {
      const t = a.effect && a.effect.target;
      return (a.animationName || a.constructor.name) + ' on ' + (t ? t.tagName.toLowerCase() + '.' + [...t.classList].join('.') : '?');
    })`);
  const counts = {};
  for (const a of running) counts[a] = (counts[a] ?? 0) + 1;
  log(`animations running on the results: ${JSON.stringify(counts)}`);
}

// ---- the type catalog ----
function bundleCatalogCode() {
  const require = createRequire(join(ROOT, 'web', 'package.json'));
  const esbuild = require('esbuild');
  const out = esbuild.buildSync({
    entryPoints: [join(HERE, 'catalog-entry.ts')],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    minify: true,
    write: false,
    nodePaths: [join(ROOT, 'web', 'node_modules')],
    logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}

// A type catalog of `size` bytes of UTF-16LE (with or without its
// byte-order mark): a header and rows of nine parameters. Runs in the page
// and in this script (for the file the fake serves), so it stays plain.
function makeCatalog(size, bom) {
  const header =
    ',Width##LENGTH##MILLIMETERS,Height##LENGTH##MILLIMETERS,Depth##LENGTH##MILLIMETERS,' +
    'Frame Width##LENGTH##MILLIMETERS,Finish##OTHER##,Material##OTHER##,Fire Rating##OTHER##,' +
    'Weight##MASS##KILOGRAMS,Description##OTHER##\r\n';
  const parts = [header];
  let chars = header.length + (bom ? 1 : 0);
  let rows = 0;
  while (chars * 2 < size) {
    const i = rows++;
    const row =
      'Tür ' +
      (700 + (i % 600)) +
      ' x ' +
      (2000 + (i % 400)) +
      ' #' +
      i +
      ',' +
      (700 + (i % 600)) +
      ',' +
      (2000 + (i % 400)) +
      ',' +
      (40 + (i % 30)) +
      ',' +
      (60 + (i % 20)) +
      ',Eiche geölt,Weiß matt ' +
      (i % 9) +
      ',EI' +
      (30 + (i % 3) * 30) +
      ',' +
      (20 + (i % 50)) +
      '.5,"Türblatt, ""Typ ' +
      (i % 12) +
      '"""\r\n';
    parts.push(row);
    chars += row.length;
  }
  const text = (bom ? '\uFEFF' : '') + parts.join('');
  const bytes = new Uint8Array(text.length * 2);
  for (let k = 0, o = 0; k < text.length; k++) {
    const c = text.charCodeAt(k);
    bytes[o++] = c & 255;
    bytes[o++] = c >> 8;
  }
  return { bytes, rows };
}

// Makes the catalog in the page, handed over as the host's Base64 would be.
const MAKE_CATALOG = String.raw`
const [size, bom] = arguments;
const B = window.__catalogBench;
const { bytes, rows } = (${makeCatalog.toString()})(size, bom);
window.__catalog = { base64: B.bytesToBase64(bytes), rows, bytes: bytes.length };
return { rows, bytes: bytes.length };`;

// Whether a parsed catalog is the one made with `rows` rows.
const CHECK_CATALOG = String.raw`
const rightCatalog = (catalog, rows) => {
  const last = catalog.types[catalog.types.length - 1];
  return catalog.types.length === rows && catalog.parameters.length === 9 &&
    last.name.endsWith('#' + (rows - 1)) && last.values['Description##OTHER##'].startsWith('Türblatt, "Typ');
};`;

// The flyout's steps after the host's read_file, in its order, each timed,
// with the longest frame gap during each; then the detection and the
// decoder alone, for attribution.
const READ_CATALOG = String.raw`
${CHECK_CATALOG}
const B = window.__catalogBench;
const b = window.__dbench;
const c = window.__catalog;
await new Promise((r) => setTimeout(r, 500));
const t0 = performance.now();
const bytes = B.base64ToBytes(c.base64);
const t1 = performance.now();
const text = await B.decodeCatalogBytes(bytes);
const t2 = performance.now();
const catalog = await B.parseCsvToTypeCatalog(text);
const t3 = performance.now();
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const right = rightCatalog(catalog, c.rows);
await new Promise((r) => setTimeout(r, 300));
const d0 = performance.now();
const detected = B.detect(bytes).encoding;
const d1 = performance.now();
new TextDecoder('utf-16le').decode(bytes);
const d2 = performance.now();
return {
  right, types: catalog.types.length, detected,
  base64_to_bytes: t1 - t0, decode: t2 - t1, parse: t3 - t2, total: t3 - t0,
  // Turning the Base64 into bytes and decoding run in one stretch without
  // a frame; the parse yields between slices.
  frozen_base64_and_decode: t2 - t0,
  longest_gap_in_parse: b.longestGap(t2, t3, true),
  longest_frame_gap: b.longestGap(t0, t3 + 20),
  detect_alone: d1 - d0, text_decoder_alone: d2 - d1,
};`;

// The whole path of the flyout after the download address: the host
// downloads the file into the downloads folder, the page reads it back in
// pieces, decodes and parses it (the page's own functions, in its order).
const WHOLE_PATH = String.raw`
const [url, fileName, rows] = arguments;
${CHECK_CATALOG}
const B = window.__catalogBench;
const b = window.__dbench;
const H = window.__HOST__;
await new Promise((r) => setTimeout(r, 500));
const t0 = performance.now();
const path = await H.invoke('download_file', { url, fileName, id: crypto.randomUUID(), anonymous: false });
const t1 = performance.now();
const bytes = await B.readDownloadedFile(H, path);
const t2 = performance.now();
const text = await B.decodeCatalogBytes(bytes);
const t3 = performance.now();
const catalog = await B.parseCsvToTypeCatalog(text);
const t4 = performance.now();
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
return {
  right: rightCatalog(catalog, rows), types: catalog.types.length,
  download: t1 - t0, read_back: t2 - t1, decode: t3 - t2, parse: t4 - t3, total: t4 - t0,
  longest_gap_in_download: b.longestGap(t0, t1, true), longest_gap_in_read_back: b.longestGap(t1, t2, true),
  frozen_decode: t3 - t2, longest_gap_in_parse: b.longestGap(t3, t4, true),
  longest_frame_gap: b.longestGap(t0, t4 + 20),
};`;

async function wholePath() {
  for (const bom of [true, false]) {
    const { bytes, rows } = makeCatalog(CATALOG_BYTES, bom);
    const name = `Bench Catalog ${bom ? 'BOM' : 'plain'}.txt`;
    const put = await fetch(`${FAKES}/__control/downloads/files/${encodeURIComponent(name)}`, {
      method: 'POST',
      body: bytes,
    });
    if (!put.ok) throw new Error(`the fake refused the catalog: ${put.status}`);
    for (let round = 0; round < CATALOG_ROUNDS; round++) {
      const r = await page(WHOLE_PATH, `${FAKES}/files/${encodeURIComponent(name)}`, name, rows);
      if (r.error) throw new Error(`whole path: ${r.error}`);
      if (!r.right) throw new Error(`whole path: parsed wrongly (${r.types} types)`);
      const { right, types, ...times } = r;
      record(
        `whole path ${(bytes.length / 1e6).toFixed(0)} MB UTF-16LE ${bom ? 'with BOM' : 'no BOM'}`,
        times,
      );
      await sleep(1000);
    }
  }
}

async function catalogPart() {
  if (!(await sync('return !!window.__dbench'))) log(`probe: ${await sync(PROBE)}`);
  const code = bundleCatalogCode();
  const t = Date.now();
  await sync(`${code}; return typeof window.__catalogBench;`);
  log(
    `catalog functions handed to the page (${(code.length / 1e6).toFixed(2)} MB of script) in ${Date.now() - t} ms`,
  );
  for (const bom of [true, false]) {
    const made = await sync(MAKE_CATALOG, CATALOG_BYTES, bom);
    log(
      `catalog ${bom ? 'with' : 'without'} byte-order mark: ${(made.bytes / 1e6).toFixed(1)} MB, ${made.rows} types`,
    );
    for (let round = 0; round < CATALOG_ROUNDS; round++) {
      const r = await page(READ_CATALOG);
      if (r.error) throw new Error(`catalog: ${r.error}`);
      if (!r.right) throw new Error(`catalog: parsed wrongly (${r.types} types)`);
      const { right, types, detected, ...times } = r;
      // The first read in the page also sets up the detector's models.
      const first = bom && round === 0 ? ', first read' : '';
      record(
        `catalog ${(made.bytes / 1e6).toFixed(0)} MB UTF-16LE ${bom ? 'with BOM' : 'no BOM'} (detected ${detected}${first})`,
        times,
      );
      await sleep(1000);
    }
    await sync('window.__catalog = null;');
  }
  await wholePath();
}

async function main() {
  await openSignedIn(driver, args.binary);
  if (PARTS.includes('search')) await searchPart();
  if (PARTS.includes('catalog')) await catalogPart();
  log(`load average at the end ${loadAverage()}`);
  summary();
  await driver.close();
}

main().catch((e) => {
  log(e);
  summary();
  process.exit(1);
});
