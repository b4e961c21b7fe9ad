// The Libraries pages of the real program, driven through WebKitWebDriver
// (started by run.sh) against the fake library service holding a library
// of 5,000 files, signed in through the fake identity server. Per round:
//
//   category:    a category chosen in the library's sidebar, until its first
//                50 cards are painted;
//   next:        the list scrolled to its end, until 100 cards are painted;
//   sort:        another sort chosen in the sort dropdown, until the first 50
//                cards in that order are painted;
//   suggestions: a term typed into the library's search field, until its
//                suggestions are painted;
//   details:     a family's card clicked, until its details show its types.
//
//   node libraries.mjs --driver URL --binary PATH --fakes URL
//                      [--rounds 10] [--files 5000] [--parts next,sort,suggestions,details]
//
// Each figure is the page's own time: from the moment the answer it shows
// arrived in the page (the reply to the host's `fetch_read_body` for that
// request, timed at the page's message handler) to the frame that shows it
// painted (the callback of the second animation frame after the DOM change
// that completed it). The page's requests go through the host's HTTP
// channel, not the engine's network stack, so there is no resource timing
// entry to read; the host's own time is given apart. One tab-separated line
// per measurement on stdout, the summary on stderr.
import {
  log,
  loadAverage,
  openSignedIn,
  pageHelpers,
  record,
  sleep,
  summary,
  until,
} from '../lib/real-window.mjs';
import { parseArgs, webDriver } from '../lib/webdriver.mjs';

const args = parseArgs();
const FAKES = args.fakes ?? 'http://127.0.0.1:4510';
const ROUNDS = Number(args.rounds ?? 10);
const FILES = Number(args.files ?? 5000);
const PARTS = (args.parts ?? 'next,sort,suggestions,details').split(',');
const LIBRARY = 'lib-ada';
const PAGE = 50;


// ---- WebDriver ----
const driver = webDriver(args.driver);
const { click, clickXpath, sync, page, pressEscape } = pageHelpers(driver);

// ---- the fake library, asked directly for what each step should show ----
async function fake(path, init = {}) {
  const res = await fetch(`${FAKES}${path}`, {
    ...init,
    headers: {
      authorization: 'Bearer bench',
      'content-type': 'application/json',
      ...(init.headers ?? {}),
    },
  });
  if (!res.ok)
    throw new Error(
      `the fake answered ${res.status} to ${path}: ${(await res.text()).slice(0, 300)}`,
    );
  return res.status === 204 ? null : res.json();
}
const SORTS = {
  'name-ascending': ['ASC', 'Name', 'Name (A-Z)'],
  'name-descending': ['DESC', 'Name', 'Name (Z-A)'],
  'created-ascending': ['ASC', 'Created', 'Oldest first'],
  'created-descending': ['DESC', 'Created', 'Newest first'],
  'size-ascending': ['ASC', 'Size', 'Smallest first'],
  'size-descending': ['DESC', 'Size', 'Largest first'],
};
const firstPage = (category, sort) => {
  const [sortOrder, sortField] = SORTS[sort];
  const q = new URLSearchParams({ pageSize: String(PAGE), category, sortOrder, sortField });
  return fake(`/libraries/${LIBRARY}/files/paginated?${q}`);
};

// ---- the in-page probe ----
// A requestAnimationFrame loop keeping every frame's time, a log of the
// page's messages to the host (command, address, send and reply times), and
// a watcher that settles at the first DOM change after which a named check
// holds.
const PROBE = String.raw`
if (window.__lbench) return 'already';
const frames = [];
const loop = () => { frames.push(performance.now()); if (frames.length > 20000) frames.splice(0, 10000); requestAnimationFrame(loop); };
requestAnimationFrame(loop);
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
// The list's cards of one category page (while the route animation runs,
// the leaving page and the entering one are both in the DOM).
const cardsOf = (category) => [...category.querySelectorAll('library-file-card[data-file-id]')]
  .filter((c) => !c.closest('library-recent-uploads'));
const listCards = () => {
  const pages = document.querySelectorAll('library-category');
  return pages.length ? cardsOf(pages[pages.length - 1]) : [];
};
const checks = {
  // A page shows at least 'count' cards, starting with 'first' (the page may
  // load a further page on its own before it is still).
  cards: (count, first) => [...document.querySelectorAll('library-category')].some((p) => {
    const list = cardsOf(p);
    return list.length >= count && list[0].dataset.fileId === first;
  }),
  suggestions: (count) => document.querySelectorAll('[data-test=suggestion]').length === count,
  details: (types) => document.querySelectorAll('library-file-details [data-test=type-row]').length === types,
};
const longestGap = (from, to) => {
  let max = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    max = Math.max(max, frames[i] - frames[i - 1]);
  }
  return max;
};
// The times of the first state in which the check holds: the DOM change,
// the next frame's callback, and the callback of the frame after it, which
// WebKit starts only once the compositor has taken the one with the change.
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
// Whether an address is the one asked for: {path (its end), equal: {name:
// value}, defaults: {name: value when absent}, has: {name: present}}. (The
// page's policy allows no script made from text, so this is data.)
const wants = (url, w) => {
  const u = new URL(url);
  if (!u.pathname.endsWith(w.path)) return false;
  for (const [k, v] of Object.entries(w.equal ?? {})) if ((u.searchParams.get(k) ?? (w.defaults ?? {})[k] ?? null) !== v) return false;
  for (const [k, v] of Object.entries(w.has ?? {})) if (u.searchParams.has(k) !== v) return false;
  return true;
};
// The request (a host 'fetch' sent after t0 whose address 'wants' accepts)
// whose body reached the page last before 'dom', with its three steps.
const answerOf = (t0, dom, wanted) => {
  let found = null;
  for (const f of hostLog) {
    if (f.sent < t0 || f.cmd !== 'plugin:http|fetch' || !f.url || !wants(f.url, wanted)) continue;
    const send = hostLog.find((e) => e.cmd === 'plugin:http|fetch_send' && e.rid === f.rid && e.sent >= f.sent);
    const rid = send && send.next !== undefined ? send.next : f.rid;
    const body = hostLog.find((e) => e.cmd === 'plugin:http|fetch_read_body' && e.rid === rid && e.sent >= f.sent);
    if (!body || body.replied === undefined || body.replied > dom) continue;
    if (!found || body.replied > found.body) found = { url: f.url, request: f.sent, head: send && send.replied, body: body.replied };
  }
  return found;
};
window.__lbench = { frames, hostLog, listCards, checks, longestGap, watch, wants, answerOf };
return 'installed';
`;

// Arms the watcher; the promise lands in window.__lbench.pending.
const ARM = String.raw`
const [name, checkArgs] = arguments;
const b = window.__lbench;
const t0 = performance.now();
const before = b.listCards().length;
b.pending = b.watch(name, checkArgs).then((times) => ({ t0, before, ...times }));
return true;`;

// Waits for the armed state; `wanted` describes the request's address.
const FINISH = String.raw`
const [wanted] = arguments;
const b = window.__lbench;
const timeout = new Promise((r) => setTimeout(() => r({ error: 'the page did not show it' }), 20000));
const times = await Promise.race([b.pending, timeout]);
if (times.error) return times;
const requests = b.hostLog.filter((e) => e.cmd === 'plugin:http|fetch' && e.sent >= times.t0 - 3000)
  .map((e) => [Math.round(e.sent - times.t0), e.url.replace(/^.*\/libraries\//, '')]);
return { ...times, answer: b.answerOf(times.t0, times.dom, wanted), gap: b.longestGap(times.t0, times.paint), requests };`;

// ---- figures ----
// page: the answer's arrival -> painted (the figure against the budget);
// its parts: the answer -> the DOM change, that change -> the next frame,
// -> the frame after it; for reading them, the whole interaction and the
// host's HTTP channel (the page's request -> its body in the page).
function split(r, label) {
  const a = r.answer;
  if (!a) {
    throw new Error(
      `${label}: no answer of the expected request reached the page before it changed ` +
        `(${r.before} cards before; requests around it, ms from the start: ${JSON.stringify(r.requests)})`,
    );
  }
  return {
    page: r.paint - a.body,
    answer_to_dom: r.dom - a.body,
    dom_to_frame: r.frame - r.dom,
    frame_to_next_frame: r.paint - r.frame,
    whole: r.paint - r.t0,
    http: a.body - a.request,
    longest_frame_gap: r.gap,
  };
}

async function measure(label, check, checkArgs, act, wanted) {
  await sync(ARM, check, checkArgs);
  await act();
  const r = await page(FINISH, wanted);
  if (r.error) {
    const now = await sync(`const l = window.__lbench.listCards();
      return { cards: l.length, first: l[0]?.dataset.fileId ?? null, at: location.pathname }`);
    throw new Error(
      `${label}: ${r.error}; expected ${JSON.stringify(checkArgs)}, the page shows ${JSON.stringify(now)}`,
    );
  }
  record(label, split(r, label));
}

// The addresses of the requests whose answers are shown.
const paginatedTest = (category, { cursor, sort }) => {
  const [sortOrder, sortField] = SORTS[sort];
  return {
    path: `/libraries/${LIBRARY}/files/paginated`,
    equal: { category, sortOrder, sortField },
    defaults: { sortOrder: 'ASC', sortField: 'Name' },
    has: { cursor },
  };
};

const CATEGORIES = ['Doors', 'Windows', 'Furniture', 'Lighting', 'Sanitary', 'Walls'];
const SORT_CYCLE = [
  'size-descending',
  'created-descending',
  'name-descending',
  'size-ascending',
  'created-ascending',
  'name-ascending',
];
const TERMS = ['oak', 'steel', 'glass', 'birch', 'round', 'slim', 'nordic', 'square'];

// Until the page's animations are over (at most 5 s), then a moment more.
async function settle() {
  await page(`const running = Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null)));
              await Promise.race([running, new Promise((r) => setTimeout(r, 5000))]);
              await new Promise((r) => setTimeout(r, 300)); return true;`);
}

async function openSortDropdown() {
  const isButton = await sync(
    `return document.querySelector('[data-test=sort-files]')?.tagName === 'BUTTON'`,
  );
  await click(isButton ? '[data-test=sort-files]' : '[data-test=sort-files] button');
  await until(
    'the sort choices',
    async () =>
      (await sync(`return !!document.querySelector('[role=listbox] button.item')`)) === true,
  );
}

async function rounds() {
  let sort = 'name-ascending';
  for (let round = 0; round < ROUNDS; round++) {
    // First page of a category (the one before it was another); always
    // taken, since the other steps start from it.
    const category = CATEGORIES[round % CATEGORIES.length];
    let expected = await firstPage(category, sort);
    await sleep(500);
    await measure(
      'first category page',
      'cards',
      [Math.min(PAGE, expected.totalItems), expected.items[0].id],
      () => click(`a[data-category=${category}]`),
      paginatedTest(category, { cursor: false, sort }),
    );
    // Once the page is still (its entrance animation over), how many cards
    // it holds: more than 50 means it loaded a page without a scroll.
    await settle();
    const shown = await sync(`return window.__lbench.listCards().length`);
    if (shown > PAGE)
      record('cards loaded without a scroll after the first page', { cards: shown - PAGE });
    // The next page of 50.
    if (PARTS.includes('next') && shown < expected.totalItems) {
      await sleep(500);
      await measure(
        'next page of 50',
        'cards',
        [Math.min(shown + PAGE, expected.totalItems), expected.items[0].id],
        () =>
          sync(
            `const l = window.__lbench.listCards(); l[l.length - 1].scrollIntoView({ block: 'end' }); return true;`,
          ),
        paginatedTest(category, { cursor: true, sort }),
      );
    }
    // Another sort.
    if (PARTS.includes('sort')) {
      await sleep(700);
      sort = SORT_CYCLE[round % SORT_CYCLE.length];
      expected = await firstPage(category, sort);
      await openSortDropdown();
      await sleep(300);
      await measure(
        'sort change',
        'cards',
        [Math.min(PAGE, expected.totalItems), expected.items[0].id],
        () =>
          clickXpath(
            `//*[@role='listbox']//button[contains(@class, 'item')][normalize-space()=${JSON.stringify(SORTS[sort][2])}]`,
          ),
        paginatedTest(category, { cursor: false, sort }),
      );
    }
    // Suggestions for a term typed into the search field (on a category
    // page the search starts as a search of that category).
    if (PARTS.includes('suggestions')) {
      await sleep(500);
      const term = TERMS[round % TERMS.length];
      const q = new URLSearchParams({ pageSize: '8', query: term, category });
      const suggestions = await fake(`/libraries/${LIBRARY}/files/suggestions?${q}`);
      const input = '[data-test=library-search-input]';
      // One letter is no term: the field shows no suggestion.
      await sync(
        `const i = document.querySelector(arguments[0]); i.focus(); i.value = 'x';
                  i.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
        input,
      );
      await until(
        'no suggestions',
        async () =>
          (await sync(`return document.querySelectorAll('[data-test=suggestion]').length`)) === 0,
      );
      await sleep(400);
      await measure(
        'suggestions shown',
        'suggestions',
        [suggestions.length],
        () =>
          sync(
            `const i = document.querySelector(arguments[0]); i.focus(); i.value = arguments[1];
                    i.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
            input,
            term,
          ),
        { path: `/libraries/${LIBRARY}/files/suggestions`, equal: { query: term } },
      );
      await sync(
        `const i = document.querySelector(arguments[0]); i.value = '';
                  i.dispatchEvent(new Event('input', { bubbles: true })); i.blur(); document.body.click(); return true;`,
        input,
      );
      await until(
        'the suggestions to close',
        async () =>
          (await sync(`return document.querySelectorAll('[data-test=suggestion]').length`)) === 0,
      );
    }
    // A family's details from its card.
    if (PARTS.includes('details')) {
      await sleep(500);
      const families = expected.items.filter((f) => f.name.toLowerCase().endsWith('.rfa'));
      const file = families[round % families.length];
      const details = await fake(`/libraries/${LIBRARY}/files/${encodeURIComponent(file.id)}`);
      // In the middle of the list's view, clear of the header and its menus.
      await sync(
        `document.querySelector(arguments[0]).scrollIntoView({ block: 'center' }); return true;`,
        `library-file-card[data-file-id="${file.id}"]`,
      );
      await sleep(300);
      await measure(
        'details opened',
        'details',
        [details.data.types.length],
        () => click(`library-file-card[data-file-id="${file.id}"]`),
        { path: `/libraries/${LIBRARY}/files/${file.id}` },
      );
      await sleep(300);
      await pressEscape();
      await until(
        'the details to close',
        async () =>
          (await sync(
            `return !document.querySelector('library-file-details [data-test=type-row]')`,
          )) === true,
      );
    }
  }
}

async function main() {
  // The library: the member's own with FILES generated files over eight
  // categories, the other seeded libraries small.
  await fetch(`${FAKES}/__control/reset`, { method: 'POST' });
  await fake('/__control/library/seed', { method: 'POST', body: JSON.stringify({ files: 0 }) });
  const added = await fake('/__control/library/files', {
    method: 'POST',
    body: JSON.stringify({ library_id: LIBRARY, count: FILES }),
  });
  log(`library ${LIBRARY}: ${added.number_of_files} files`);

  await openSignedIn(driver, args.binary);
  log(`probe: ${await sync(PROBE)}`);

  await click('[data-test=sidebar-libraries]');
  await click(`library-card[data-library-id=${LIBRARY}]`);
  await until(
    'the library',
    async () => (await sync(`return !!document.querySelector('a[data-category]')`)) === true,
  );
  // A first visit offers the library's tour: declined.
  const tour = 'app-library-tour dialog[open] [data-test=tour-cancel]';
  const offered = await until(
    'the tour',
    async () => (await sync(`return !!document.querySelector(arguments[0])`, tour)) === true,
    10000,
  ).then(
    () => true,
    () => false,
  );
  if (offered) {
    await sleep(800);
    await click(tour);
    await until(
      'the tour to go',
      async () => (await sync(`return !document.querySelector(arguments[0])`, tour)) === true,
    );
  }
  // Start from the "All" page, so that the first category is a change.
  await sleep(1000);
  log(`window ${JSON.stringify(await sync('return [innerWidth, innerHeight, devicePixelRatio]'))}`);
  await rounds();
  log(`load average at the end ${loadAverage()}`);
  summary();
  await driver.close();
}

main().catch((e) => {
  log(e);
  summary();
  process.exit(1);
});
