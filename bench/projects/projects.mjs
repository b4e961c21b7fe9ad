// The Projects area of the real program, driven through WebKitWebDriver
// (started by run.sh) against the fake second product holding 500 projects
// in 20 teams, signed in through the fake identity server. Per round:
//
//   list:     the projects list entered from the sidebar (from the Libraries
//             on the first round, from the last round's type page after),
//             until its first screen of cards (24) is painted, and until all
//             500 are; then one character typed into the empty search field
//             ("7": a few results; "a": most), until its first screen of
//             results is painted, and all of them;
//   overview: a bench project's card pressed, until its overview shows the
//             donut's 60 slices and the table's 60 rows; the table's name
//             header pressed twice (descending, ascending), until the rows
//             are painted in that order;
//   type:     through the overview's first category to its type with 5,000
//             instances, until the table's first 100 rows are painted; its
//             name header pressed twice, until its rows are in that order.
//
//   decode:   (only when asked for) the type page's answer decoded, parsed,
//             shortened and sorted in the page without Angular, five times.
//
//   node projects.mjs --driver URL --binary PATH --fakes URL
//                     [--rounds 5] [--parts list,overview,type] [--instances 5000] [--trace 1] [--frames 0]
//
// The figures held against the budget are the page's own time. For a page
// that shows an answer (the list, the overview, the type page), from the
// moment that answer arrived in the page (the host's reply to
// `fetch_read_body` of the request, timed at the page's message handler, or
// for a reply longer than the bridge's slice, the reply to its last slice) to
// the frame that shows it painted (the callback of the second animation
// frame after the DOM change that completed it). For a keystroke or a press
// (no request), from the input event or the click dispatched in the page to
// that frame. One tab-separated line per measurement on stdout, the summary
// on stderr. Each round opens another bench project: the page keeps the
// breakdown's answers for the window's life, so a project seen before would
// ask for nothing.
import {
  log,
  loadAverage,
  openSignedIn,
  pageHelpers,
  record,
  sleep,
  summary,
  until,
} from "../lib/real-window.mjs";
import { parseArgs, webDriver } from "../lib/webdriver.mjs";

const args = parseArgs();
const FAKES = args.fakes ?? "http://127.0.0.1:4510";
const ROUNDS = Number(args.rounds ?? 5);
const PARTS = (args.parts ?? "list,overview,type").split(",");
/** With --trace 1, each measurement's messages to the host are written out. */
const TRACE = args.trace === "1";
/**
 * With --frames 0 the probe keeps no frame loop (which makes the page draw
 * every frame): the frame gaps read 0, to see what the loop itself changes.
 */
const FRAMES = args.frames !== "0";
const PROJECTS = 500;
const TEAMS = 20;
const CATEGORIES = 60;
const INSTANCES = Number(args.instances ?? 5000);
/** Cards the list draws at once; instance rows the type page draws at once. */
const SCREEN = 24;
const ROWS = 100;
const BIG_CATEGORY = "Category 00";
const BIG_TYPE = "Basic Wall 200";
const KEYS = ["7", "a"];

const driver = webDriver(args.driver);
const { sync, page } = pageHelpers(driver);

async function control(path, body) {
  const res = await fetch(`${FAKES}${path}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok)
    throw new Error(
      `the fake answered ${res.status} to ${path}: ${(await res.text()).slice(0, 300)}`,
    );
  return res.json().catch(() => null);
}

// ---- the data ----
const WORDS = [
  "Harbour",
  "Tower",
  "School",
  "Clinic",
  "Library",
  "Depot",
  "Bridge",
  "Housing",
  "Office",
  "Hall",
];
const CITIES = [
  ["Bergen", "Norway"],
  ["Malmö", "Sweden"],
  ["Aarhus", "Denmark"],
  ["Tampere", "Finland"],
];
const benchId = (round) => `bench-${round}`;

/** 500 projects (as bench/projects/list.mjs seeds them); the first ROUNDS are fully synced. */
function projects() {
  const list = [];
  for (let i = 0; i < PROJECTS; i++) {
    const [city, country] = CITIES[i % CITIES.length];
    const file = `${WORDS[i % WORDS.length]}_${String(i).padStart(3, "0")}.rvt`;
    list.push({
      id: `bench-${i}`,
      name: `${WORDS[(i * 7) % WORDS.length]} ${city} ${String(i).padStart(3, "0")}`,
      team: i % 26 === 0 ? null : `Team ${String(i % TEAMS).padStart(2, "0")}`,
      edited: new Date(Date.now() - i * 3_600_000 * 7).toISOString(),
      location: { streetAddress: `Street ${i}`, city, country },
      lastImportedFileName: i % 5 === 4 ? null : file,
      lastImportedViewName: "{3D}",
      lastImportedStatus: i % 50 === 3 ? "ERROR" : "DONE",
      gfa: 1000 + i,
      budget: 120000,
      totalCarbon: 150000 + i,
      totalCarbonGFA: 150,
      mappedObjects: 800,
      unmappedObjects: 200,
      hasRevitData: true,
      dataSources: [],
      activeImports: [],
    });
  }
  for (let r = 0; r < ROUNDS; r++)
    Object.assign(list[r], { lastImportedFileName: "Bench.rvt", lastImportedStatus: "DONE" });
  return list;
}

// Names in an order unlike the carbon order, so a sort by name moves every row.
const categories = Array.from({ length: CATEGORIES }, (_, i) => ({
  name: `Category ${String((i * 37) % CATEGORIES).padStart(2, "0")}`,
  carbon: (CATEGORIES - i) * 1000,
  carbonGFA: CATEGORIES - i,
  quantities: [
    { amount: 10 + i, unit: "m²" },
    { amount: i, unit: "pcs" },
  ],
  dataSources: [],
}));
const types = Array.from({ length: 8 }, (_, i) => ({
  name: i === 0 ? BIG_TYPE : `Basic Wall ${300 + i * 10}`,
  carbon: (8 - i) * 500,
  carbonGFA: 8 - i,
  quantities: [{ amount: 100 + i, unit: "m²" }],
  dataSources: [],
}));
const instances = Array.from({ length: INSTANCES }, (_, i) => ({
  id: `e-${i}`,
  name: `Basic Wall:${BIG_TYPE}:Wall ${String((i * 7919) % INSTANCES).padStart(4, "0")}`,
  floor: `Level ${i % 12}`,
  carbon: 10 + i,
  carbonGFA: (10 + i) / 100,
  amount: 1 + (i % 40),
  unit: "m²",
}));
// What the type page shows first: highest carbon per m² first.
const firstInstance = instances.at(-1).name.split(":").at(-1);

async function seed() {
  await fetch(`${FAKES}/__control/reset`, { method: "POST" });
  await control("/__control/flags", { showProjectsV2: true });
  await control("/__control/quevant/clear", {});
  const list = projects();
  await control("/__control/quevant/projects", { projects: list });
  for (let r = 0; r < ROUNDS; r++) {
    await control(`/__control/quevant/projects/${benchId(r)}/imports`, {
      imports: [1, 2, 3, 4, 5].map((i) => ({
        id: `s${r}-${i}`,
        status: "DONE",
        originalFilename: "Bench.rvt",
        viewName: "3D",
        updatedAt: `2026-12-1${i}T10:00:00Z`,
        carbon: 150000 - i * 1000,
        carbonGFA: 150 - i,
        mappedObjects: 800,
        unmappedObjects: 200,
      })),
    });
    await control(`/__control/quevant/projects/${benchId(r)}/breakdown`, {
      categories,
      types: { [BIG_CATEGORY]: types },
      instances: { [BIG_TYPE]: instances },
    });
  }
  return list;
}

// ---- the in-page probe ----
// A requestAnimationFrame loop keeping every frame's time, a log of the
// page's messages to the host, and a watcher that settles at the first DOM
// change after which a named check holds (the page's policy allows no
// script made from text, so the checks are written here).
const PROBE = String.raw`
if (window.__pbench) return 'already';
const [keepFrames] = arguments;
const frames = [];
const loop = () => { frames.push(performance.now()); if (frames.length > 20000) frames.splice(0, 10000); requestAnimationFrame(loop); };
if (keepFrames) requestAnimationFrame(loop);
const hostLog = [];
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
  if (!entry.cmd) entry.raw = String(typeof message === 'string' ? message : JSON.stringify(message)).slice(0, 300);
  hostLog.push(entry);
  if (hostLog.length > 5000) hostLog.splice(0, 2500);
  return post(message).then((reply) => {
    entry.replied = performance.now();
    try {
      const r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (entry.cmd === 'plugin:http|fetch' && r && r.ok) entry.rid = r.value;
      if (entry.cmd === 'plugin:http|fetch_send' && r && r.ok && r.value && r.value.rid !== undefined) entry.next = r.value.rid;
    } catch {}
    return reply;
  });
};
const all = (css) => [...document.querySelectorAll(css)];
const texts = (css) => all(css).map((e) => e.textContent.trim());
const ordered = (names, dir, compare) => names.every((n, i) => i === 0 || dir * compare(names[i - 1], n) <= 0);
const byCode = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const checks = {
  cards: (count) => all('projects-home projects-card').length >= count,
  results: (count) => all('projects-home [data-test=search-results] projects-card').length >= count,
  overview: (count) => all('project-overview project-pie-chart svg path').length >= count &&
    all('project-overview project-data-table tbody tr[tabindex]').length === count,
  overviewOrder: (count, dir) => {
    const names = texts('project-overview project-data-table tbody tr[tabindex] td.name .text');
    return names.length === count && ordered(names, dir, (a, b) => a.localeCompare(b));
  },
  instances: (count, first) => {
    const names = texts('project-revit-type instance-row [data-test=instance-name]');
    return names.length >= count && names[0] === first;
  },
  instancesOrder: (count, dir, first) => {
    const names = texts('project-revit-type instance-row [data-test=instance-name]');
    return names.length >= count && names[0] === first && ordered(names, dir, byCode);
  },
};
// The longest gap between frames in a span, and the sum of the gaps over
// 50 ms (time the page's thread held the frames back, roughly).
const longestGap = (from, to) => {
  let max = 0;
  let held = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    const gap = frames[i] - frames[i - 1];
    max = Math.max(max, gap);
    if (gap > 50) held += gap;
  }
  return { max, held };
};
// The DOM change after which the check holds, the next frame's callback, and
// the callback of the frame after it (WebKit starts it once the compositor
// has taken the one with the change).
const watch = (name, checkArgs) => new Promise((resolve) => {
  const settle = () => {
    const dom = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => {
      const frame = performance.now();
      requestAnimationFrame(() => resolve({ dom, frame, paint: performance.now() }));
    });
  };
  const observer = new MutationObserver(() => { if (checks[name](...checkArgs)) settle(); });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
});
// Whether an address is the one asked for: {path (its end), equal: {name: value}}.
const wants = (url, w) => {
  const u = new URL(url);
  if (!u.pathname.endsWith(w.path)) return false;
  for (const [k, v] of Object.entries(w.equal ?? {})) if (u.searchParams.get(k) !== v) return false;
  return true;
};
// The request (a host 'fetch' sent after t0 that 'wants' accepts) whose body
// reached the page last before 'dom'.
const answerOf = (t0, dom, wanted) => {
  let found = null;
  for (const f of hostLog) {
    if (f.sent < t0 || f.cmd !== 'plugin:http|fetch' || !f.url || !wants(f.url, wanted)) continue;
    const send = hostLog.find((e) => e.cmd === 'plugin:http|fetch_send' && e.rid === f.rid && e.sent >= f.sent);
    const rid = send && send.next !== undefined ? send.next : f.rid;
    const body = hostLog.find((e) => e.cmd === 'plugin:http|fetch_read_body' && e.rid === rid && e.sent >= f.sent);
    if (!body || body.replied === undefined || body.replied > dom) continue;
    // A long reply reaches the page in slices, each asked for by the bridge
    // after the one before: the body is whole at the last slice's reply.
    let whole = body.replied;
    for (const e of hostLog) {
      if (e.raw && e.raw.startsWith('{"slice"') && e.sent >= whole - 1 && e.replied !== undefined && e.replied <= dom) whole = e.replied;
    }
    if (!found || whole > found.body) found = { url: f.url, request: f.sent, head: send && send.replied, first: body.replied, body: whole };
  }
  return found;
};
window.__pbench = { frames, hostLog, checks, longestGap, watch, answerOf };
return 'installed';
`;

// Arms the watcher, then (when given) does the page's own act: a click on
// the element 'press' selects, or 'type' set into the search field with its
// input event. The promise lands in window.__pbench.pending.
const ARM = String.raw`
const [name, checkArgs, act, name2, checkArgs2] = arguments;
const b = window.__pbench;
const t0 = performance.now();
b.pending = b.watch(name, checkArgs).then((times) => ({ t0, ...times }));
b.pending2 = name2 ? b.watch(name2, checkArgs2) : null;
if (act && act.press) document.querySelector(act.press).click();
if (act && act.type !== undefined) {
  const field = document.querySelector('[data-test=projects-search] input');
  field.value = act.type;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}
return true;`;

const FINISH = String.raw`
const [wanted] = arguments;
const b = window.__pbench;
const timeout = new Promise((r) => setTimeout(() => r({ error: 'the page did not show it' }), 30000));
const times = await Promise.race([b.pending, timeout]);
if (times.error) return times;
const second = b.pending2 ? await Promise.race([b.pending2, timeout]) : null;
if (second && second.error) return second;
const trace = b.hostLog.filter((e) => e.sent >= times.t0 && e.sent <= times.paint)
  .map((e) => [Math.round(e.sent - times.t0), e.replied === undefined ? null : Math.round(e.replied - times.t0), e.cmd, e.url ? e.url.replace(/^.*orvel-manager/, '') : e.raw ?? e.rid]);
const gaps = [];
for (let i = 1; i < b.frames.length; i++) {
  if (b.frames[i] < times.t0 || b.frames[i - 1] > times.paint) continue;
  const gap = b.frames[i] - b.frames[i - 1];
  if (gap > 40) gaps.push([Math.round(b.frames[i - 1] - times.t0), Math.round(gap)]);
}
return { ...times, second, trace, gaps, answer: wanted ? b.answerOf(times.t0, times.dom, wanted) : null, gap: b.longestGap(times.t0, times.paint) };`;

// page: from the answer's arrival (or, without a request, the act) to the
// painted frame; its parts: -> the DOM change, -> the next frame, -> the
// frame after it; the whole interaction and the host's HTTP channel apart.
function split(r, label, wanted) {
  const a = r.answer;
  if (wanted && !a)
    throw new Error(
      `${label}: no answer of ${JSON.stringify(wanted)} reached the page before it changed`,
    );
  const from = a ? a.body : r.t0;
  return {
    page: r.paint - from,
    to_dom: r.dom - from,
    dom_to_frame: r.frame - r.dom,
    frame_to_next_frame: r.paint - r.frame,
    ...(a ? { whole: r.paint - r.t0, http: a.body - a.request, slices: a.body - a.first } : {}),
    ...(r.second ? { all_painted: r.second.paint - from } : {}),
    longest_frame_gap: r.gap.max,
    frame_gaps_over_50ms: r.gap.held,
  };
}

/**
 * Arms `check` (and `then`, a second check timed from the same start: the
 * whole list after its first screen), acts (a WebDriver function, or an
 * in-page act), and records the figures.
 */
async function measure(label, check, checkArgs, act, wanted = null, then = null) {
  await sync(
    ARM,
    check,
    checkArgs,
    typeof act === "function" ? null : act,
    then?.[0] ?? null,
    then?.[1] ?? null,
  );
  if (typeof act === "function") await act();
  const r = await page(FINISH, wanted);
  if (r.error) {
    const at = await sync("return location.pathname");
    throw new Error(
      `${label}: ${r.error}; expected ${check} ${JSON.stringify(checkArgs)} at ${at}`,
    );
  }
  if (TRACE)
    log(
      `${label}: the page's messages to the host (ms from the start to send, to reply):\n  ${r.trace.map((e) => JSON.stringify(e)).join("\n  ")}\n  frames over 40 ms apart [from, gap]: ${JSON.stringify(r.gaps)}\n  DOM ${Math.round(r.dom - r.t0)}, painted ${Math.round(r.paint - r.t0)}`,
    );
  record(label, split(r, label, wanted));
}

const exists = (css) => sync("return !!document.querySelector(arguments[0])", css);
const waitFor = (what, css, ms) => until(what, async () => (await exists(css)) === true, ms);
/** Clicks the row of a breakdown table whose name is `name`, inside `host`. */
const clickRow = (host, name) =>
  sync(
    `const row = [...document.querySelectorAll(arguments[0] + ' project-data-table tbody tr[tabindex]')]
       .find((r) => r.querySelector('td.name .text').textContent.trim() === arguments[1]);
     if (!row) return false; row.click(); return true;`,
    host,
    name,
  );

async function round(r, list) {
  // The list, entered from the sidebar.
  await sleep(500);
  await measure(
    r === 0 ? "list entered, first round" : "list entered",
    "cards",
    [SCREEN],
    { press: "[data-test=sidebar-projects]" },
    { path: "/project" },
    ["cards", [list.length]],
  );
  await waitFor("the search field", "[data-test=projects-search] input:not([disabled])");
  if (PARTS.includes("list")) {
    for (const key of KEYS) {
      const n = list.filter((p) => p.name.toLocaleLowerCase().includes(key)).length;
      await sleep(500);
      await measure(
        `search "${key}" (${n} results)`,
        "results",
        [Math.min(SCREEN, n)],
        { type: key },
        null,
        ["results", [n]],
      );
      await sync(`const f = document.querySelector('[data-test=projects-search] input'); f.value = '';
                  f.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
      await waitFor("the groups again", "[data-test=project-group]");
    }
  }
  if (!PARTS.includes("overview") && !PARTS.includes("type")) return;
  // The overview of this round's project.
  const id = benchId(r);
  await sleep(500);
  await measure(
    "overview first draw (60 categories)",
    "overview",
    [CATEGORIES],
    { press: `projects-card[data-project-id="${id}"] a[data-test=project-card-link]` },
    { path: `/project/${id}/categories` },
  );
  if (PARTS.includes("overview")) {
    for (const dir of [-1, 1]) {
      await sleep(500);
      await measure(
        `overview sort by name (${dir < 0 ? "descending" : "ascending"})`,
        "overviewOrder",
        [CATEGORIES, dir],
        {
          press: "project-overview project-data-table thead button.sort",
        },
      );
    }
  }
  if (!PARTS.includes("type")) return;
  // Through the category to the type with 5,000 instances.
  await sleep(500);
  if (!(await clickRow("project-overview", BIG_CATEGORY)))
    throw new Error(`no row ${BIG_CATEGORY}`);
  await until(
    "the category page",
    async () =>
      (await sync(
        `return [...document.querySelectorAll('project-revit-category project-data-table tbody tr[tabindex] td.name .text')].some((c) => c.textContent.trim() === arguments[0])`,
        BIG_TYPE,
      )) === true,
  ).catch(async (e) => {
    const seen = await sync(
      `return [location.pathname, [...document.querySelectorAll('td.name .text')].slice(0, 10).map((c) => c.textContent.trim())]`,
    );
    throw new Error(`${e.message}; the page shows ${JSON.stringify(seen)}`);
  });
  await sleep(500);
  await measure(
    `type page first draw (${INSTANCES} instances, first ${ROWS} rows)`,
    "instances",
    [ROWS, firstInstance],
    () => clickRow("project-revit-category", BIG_TYPE),
    { path: `/project/${id}/instances`, equal: { typeName: BIG_TYPE } },
  );
  const names = instances.map((i) => i.name.split(":").at(-1)).sort();
  for (const dir of [-1, 1]) {
    await sleep(500);
    await measure(
      `type page sort by name (${dir < 0 ? "descending" : "ascending"})`,
      "instancesOrder",
      [ROWS, dir, dir < 0 ? names.at(-1) : names[0]],
      { press: "project-revit-type project-data-instances-table button.sort[data-sort=name]" },
    );
  }
}

// The type page's answer decoded in the page as the app's HTTP channel does
// it (base64 from the host, bytes, text, JSON), then shortened and sorted as
// the page does, without Angular: what the 5,000 instances cost before any
// rendering. Timed apart, in the same window.
const DECODE = String.raw`
const [base64] = arguments;
const t0 = performance.now();
const binary = atob(base64);
const bytes = new Uint8Array(binary.length);
for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
const t1 = performance.now();
const text = new TextDecoder().decode(bytes);
const list = JSON.parse(text);
const t2 = performance.now();
const items = list.map((r) => ({ ...r, id: String(r.id), name: r.name.slice(r.name.lastIndexOf(':') + 1) }))
  .sort((a, b) => b.carbonGFA - a.carbonGFA);
const named = items.map((i) => ({ ...i, name: i.name.slice(i.name.lastIndexOf(':') + 1) }));
[...named].sort((a, b) => b.carbonGFA - a.carbonGFA);
const t3 = performance.now();
return { base64: t1 - t0, parse: t2 - t1, shape_and_sort: t3 - t2, total: t3 - t0 };`;

async function decodeInPage() {
  const body = Buffer.from(JSON.stringify(instances)).toString("base64");
  for (let i = 0; i < 5; i++) {
    await sleep(300);
    record(
      `decode of the type page's answer in the page (${(body.length / 1e6).toFixed(1)} MB base64)`,
      await sync(DECODE, body),
    );
  }
}

async function main() {
  const list = await seed();
  log(
    `${list.length} projects in ${TEAMS} teams; ${ROUNDS} with ${CATEGORIES} categories and a type of ${INSTANCES} instances`,
  );
  await openSignedIn(driver, args.binary);
  log(`probe: ${await sync(PROBE, FRAMES)}`);
  // The overview's first-sync offer and sync banners stay away.
  await sync(
    `localStorage.setItem('first-sync-modal-shown', 'true');
     localStorage.setItem('hidden-project-sync-banners', arguments[0]); return true;`,
    JSON.stringify(Array.from({ length: ROUNDS }, (_, r) => benchId(r))),
  );
  // Start away from the list, so that the first round enters it.
  await pageHelpers(driver).click("[data-test=sidebar-libraries]");
  await until("the libraries", async () =>
    (await sync("return location.pathname")).includes("libraries"),
  );
  await sleep(1500);
  log(`window ${JSON.stringify(await sync("return [innerWidth, innerHeight, devicePixelRatio]"))}`);
  for (let r = 0; r < ROUNDS; r++) await round(r, list);
  if (PARTS.includes("decode")) await decodeInPage();
  log(`load average at the end ${loadAverage()}`);
  summary();
  await driver.close();
}

main().catch((e) => {
  log(e);
  summary();
  process.exit(1);
});
