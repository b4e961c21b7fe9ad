// Large replies read by the page of the real program, driven through
// WebKitWebDriver (started by run.sh): for each size, how long the GTK
// thread stalls (stall_probe's _NET_WM_PING round trips), how long the page
// waits for the reply, and the peak PSS of the program's process tree.
//
//   node replies.mjs --driver URL --binary PATH --probe PATH
//                    [--sizes-mib 1,4,16] [--rounds 3] [--kinds channel,file,parallel]
//
// channel:  plugin:http|fetch_read_body of a body already fetched from the
//           fake services' /bytes/<n> (on disk in the channel's folder);
// file:     a file of that size downloaded from the fake services, read back
//           with plugin:fs|read_file in 1 MiB pieces (as the page reads catalogs);
// parallel: four fetch_read_body calls of that size at once.
// Prints one tab-separated line per measurement on stdout.
import { parseArgs, webDriver } from '../lib/webdriver.mjs';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';

const args = parseArgs();
const DRIVER = args.driver;
const SIZES = (args['sizes-mib'] ?? '1,4,8,16,24,32,48,64').split(',').map(Number);
const ROUNDS = Number(args.rounds ?? 3);
const KINDS = (args.kinds ?? 'channel,file,parallel').split(',');
const MiB = 1024 * 1024;

const monoMs = () => Number(process.hrtime.bigint()) / 1e6;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.error(...a);

// ---- WebDriver ----
const driver = webDriver(DRIVER);
const wd = driver.wd;
// Runs an async page script; `H` is window.__HOST__.
const page = (body) =>
  wd('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1]; const H = window.__HOST__;
             (async () => { ${body} })().then(done, e => done({ error: String(e) }));`,
    args: [],
  });

// ---- the program's process tree and its PSS ----
function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push({ pid: Number(name), comm });
    } catch {}
  }
  return byParent;
}
function programTree() {
  const byParent = children();
  const all = [...byParent.values()].flat();
  const root = all.find((p) => p.comm === 'design-app');
  if (!root) return [];
  const tree = [root.pid];
  for (let i = 0; i < tree.length; i++) for (const c of byParent.get(tree[i]) ?? []) tree.push(c.pid);
  return tree;
}
function pssKb(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) sum += Number(m[1]);
    } catch {}
  }
  return sum;
}

// ---- the stall probe ----
const pings = []; // [sent_ms, round_trip_ms]
function startProbe() {
  const probe = spawn(args.probe, ['--role', 'main', '--interval-ms', '10'], { stdio: ['pipe', 'pipe', 'inherit'] });
  createInterface({ input: probe.stdout }).on('line', (line) => {
    const [sent, rtt] = line.split(' ').map(Number);
    pings.push([sent, rtt]);
  });
  return probe;
}
// The longest ping round trip that overlaps [from, to].
const longestStall = (from, to) =>
  pings.filter(([s, r]) => s + r >= from && s <= to).reduce((max, [, r]) => Math.max(max, r), 0);

// One measurement: runs `body` in the page while sampling PSS.
async function measure(label, bytes, body) {
  const tree = programTree();
  const before = pssKb(tree);
  let peak = before;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, pssKb(programTree()));
      await sleep(50);
    }
  })();
  const t0 = monoMs();
  const result = await page(body);
  const t1 = monoMs();
  await sleep(300); // the answer to a ping sent during the read
  sampling = false;
  await sampler;
  const stall = longestStall(t0, t1);
  const line = [label, (bytes / MiB).toFixed(0), result.outcome ?? result.error, (result.ms ?? 0).toFixed(0),
    (t1 - t0).toFixed(0), stall.toFixed(1), (before / 1024).toFixed(0), (peak / 1024).toFixed(0),
    ((peak - before) / 1024).toFixed(0)];
  console.log(line.join('\t'));
  await sleep(1500); // let the page's garbage go before the next one
  return result;
}

const fetchBody = (n) => `
  const rid = await H.invoke('plugin:http|fetch', {method: 'GET', url: 'http://127.0.0.1:4510/bytes/${n}', headers: [], body: null});
  const head = await H.invoke('plugin:http|fetch_send', {rid});`;
const readBody = `
  const t = performance.now();
  const outcome = await H.invoke('plugin:http|fetch_read_body', {rid}).then(
    r => r.base64.length === Math.ceil(n / 3) * 4 ? 'ok' : 'wrong length ' + r.base64.length, e => String(e));
  return {outcome, ms: performance.now() - t};`;

async function main() {
  const caps = { alwaysMatch: { 'webkitgtk:browserOptions': { binary: args.binary, args: ['--automation'] } } };
  await driver.open(caps);
  await wd('POST', '/timeouts', { script: 600000 });
  for (let i = 0; i < 600 && (await wd('GET', '/title')) !== 'Tessaloom App'; i++) await sleep(100);
  const probe = startProbe();
  await sleep(2000);
  const downloads = await page(`return await H.invoke('get_downloads_directory');`);
  log(`program tree ${programTree().join(' ')}; downloads folder ${downloads}; longest ping so far ${longestStall(0, monoMs())} ms`);
  console.log(['kind', 'MiB', 'outcome', 'page_ms', 'call_ms', 'gtk_stall_ms', 'pss_before', 'pss_peak', 'pss_growth'].join('\t'));

  for (const kind of KINDS) {
    for (const mib of SIZES) {
      const n = mib * MiB;
      for (let round = 0; round < ROUNDS; round++) {
        if (kind === 'channel') {
          const rid = await page(`const n = ${n}; ${fetchBody(n)} return head.status === 200 ? rid : {error: String(head.status)};`);
          if (typeof rid !== 'number') {
            console.log([kind, mib, `fetch failed: ${JSON.stringify(rid)}`].join('\t'));
            continue;
          }
          await measure(kind, n, `const n = ${n}; const rid = ${rid}; ${readBody}`);
        } else if (kind === 'file') {
          // Only files this run downloaded can be read back, in pieces of at
          // most 8 MiB; the page reads catalogs in 1 MiB pieces.
          const path = await page(`return await H.invoke('download_file', {url: 'http://127.0.0.1:4510/bytes/${n}',
            fileName: 'bench-${mib}.bin', id: 'bench-${mib}-${round}', anonymous: true});`);
          if (typeof path !== 'string') {
            console.log([kind, mib, `download failed: ${JSON.stringify(path)}`].join('\t'));
            continue;
          }
          await measure(kind, n, `const n = ${n}; const piece = ${MiB}; const t = performance.now();
            let outcome = 'ok';
            try {
              for (let at = 0; at < n && outcome === 'ok'; at += piece) {
                const r = await H.invoke('plugin:fs|read_file', {path: ${JSON.stringify(path)}, offset: at, length: piece});
                if (r.base64.length !== Math.ceil(Math.min(piece, n - at) / 3) * 4) outcome = 'wrong length at ' + at;
              }
            } catch (e) { outcome = String(e); }
            return {outcome, ms: performance.now() - t};`);
          rmSync(path, { force: true });
        } else if (kind === 'parallel') {
          const rids = [];
          for (let i = 0; i < 4; i++) {
            const rid = await page(`const n = ${n}; ${fetchBody(n)} return head.status === 200 ? rid : {error: String(head.status)};`);
            if (typeof rid === 'number') rids.push(rid);
          }
          if (rids.length < 4) {
            console.log([kind, mib, 'fetch failed'].join('\t'));
            continue;
          }
          await measure(kind, n, `const n = ${n}; const t = performance.now();
            const outcomes = await Promise.all(${JSON.stringify(rids)}.map(rid =>
              H.invoke('plugin:http|fetch_read_body', {rid}).then(
                r => r.base64.length === Math.ceil(n / 3) * 4 ? 'ok' : 'wrong length', e => String(e))));
            const counts = {};
            for (const o of outcomes) counts[o] = (counts[o] ?? 0) + 1;
            return {outcome: Object.entries(counts).map(([o, c]) => c + 'x ' + o).join('; '), ms: performance.now() - t};`);
        }
      }
    }
  }
  // The page still answers a small call afterwards.
  const version = await page(`return {outcome: await H.invoke('plugin:app|version')};`);
  log(`afterwards plugin:app|version -> ${JSON.stringify(version)}`);
  probe.kill();
  await driver.close();
}

main().catch((e) => {
  log(e);
  process.exit(1);
});
