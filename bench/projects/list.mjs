// The projects list with 500 projects in 20 teams, in Chromium (playwright-
// core, as the browser tests run it) against the fake second product, with
// the scripted host of the browser tests. Per round:
//
//   first:   the page loaded again, from the moment the list's answer arrived
//            in the page until the frame that shows all 500 cards painted;
//   search:  one character typed into the empty search field, from the input
//            event until the frame that shows its results painted ("7":
//            a few dozen projects; "a": every project).
//
//   node bench/projects/list.mjs [--rounds 10] [--projects 500] [--teams 20]
//
// "Painted" is the callback of the second animation frame after the DOM
// change that completed the view. The answer's arrival is the moment the
// host's reply with the body (`fetch_read_body`) reached the page. Run it
// inside its own network namespace when others use the fake port:
//   unshare -n sh -c 'ip link set lo up && node bench/projects/list.mjs'
import { openApp, signedInAnswers, startFakeServices } from '../../e2e/lib/harness.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const ROUNDS = arg('rounds', 10);
const PROJECTS = arg('projects', 500);
const TEAMS = arg('teams', 20);

const WORDS = ['Harbour', 'Tower', 'School', 'Clinic', 'Library', 'Depot', 'Bridge', 'Housing', 'Office', 'Hall'];
const CITIES = [['Bergen', 'Norway'], ['Malmö', 'Sweden'], ['Aarhus', 'Denmark'], ['Tampere', 'Finland']];

function projects() {
  const list = [];
  for (let i = 0; i < PROJECTS; i++) {
    const [city, country] = CITIES[i % CITIES.length];
    const file = `${WORDS[i % WORDS.length]}_${String(i).padStart(3, '0')}.rvt`;
    list.push({
      id: `bench-${i}`,
      // Every name has an "a"; about one in eight has a "7".
      name: `${WORDS[(i * 7) % WORDS.length]} ${city} ${String(i).padStart(3, '0')}`,
      // One project in 26 is private, the rest spread over the teams.
      team: i % 26 === 0 ? null : `Team ${String(i % TEAMS).padStart(2, '0')}`,
      edited: new Date(Date.now() - i * 3_600_000 * 7).toISOString(),
      location: { streetAddress: `Street ${i}`, city, country },
      lastImportedFileName: i % 5 === 4 ? null : file,
      lastImportedViewName: '{3D}',
      lastImportedStatus: i % 50 === 3 ? 'ERROR' : 'DONE',
      gfa: 1000 + i,
      totalCarbon: 1e5 + i,
      hasRevitData: true,
      activeImports: [],
    });
  }
  return list;
}

// Installed before the page's scripts: when the list's answer arrives, and
// when the view asked for is complete and painted.
const probe = () => {
  const b = (window.__bench = { arrived: null, dom: null, paint: null, want: null });
  const urls = new Map();
  const real = window.__hostHttp;
  window.__hostHttp = async (cmd, args) => {
    const r = await real(cmd, args);
    if (cmd === 'plugin:http|fetch' && r.ok) urls.set(r.value, args.url);
    if (cmd === 'plugin:http|fetch_read_body' && /\/project$/.test(new URL(urls.get(args.rid) ?? 'x:').pathname)) {
      b.arrived = performance.now();
    }
    return r;
  };
  const check = () => {
    if (!b.want || b.dom !== null || !b.want()) return;
    b.dom = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => (b.paint = performance.now())));
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, characterData: true });
  b.check = check;
};

const stats = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms (n=${s.length})`;
};

const fakes = await startFakeServices();
const app = await openApp({ route: '/app/projects', answers: signedInAnswers(fakes.url) });
try {
  await fakes.control('/__control/quevant/clear', {});
  const list = projects();
  await fakes.control('/__control/quevant/projects', { projects: list });
  const { page } = app;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(probe);

  const first = [];
  const search = { 7: [], a: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await page.evaluate(() => 0);
    await page.reload();
    await page.waitForFunction(() => window.__bench);
    await page.evaluate((n) => {
      window.__bench.want = () => document.querySelectorAll('projects-card').length >= n;
    }, PROJECTS);
    await page.waitForFunction(() => window.__bench.paint !== null && window.__bench.arrived !== null, null, { timeout: 60_000 });
    first.push(await page.evaluate(() => window.__bench.paint - window.__bench.arrived));

    for (const key of Object.keys(search)) {
      const expected = list.filter((p) => p.name.toLowerCase().includes(key)).length;
      const time = await page.evaluate(
        ([key, expected]) =>
          new Promise((resolve) => {
            const b = window.__bench;
            const field = document.querySelector('[data-test="projects-search"] input');
            b.dom = b.paint = null;
            b.want = () =>
              document.querySelectorAll('[data-test="search-results"] projects-card').length === expected;
            const t0 = performance.now();
            field.value = key;
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const wait = () => (b.paint !== null ? resolve(b.paint - t0) : setTimeout(wait, 5));
            wait();
          }),
        [key, expected],
      );
      search[key].push(time);
      // Back to the whole list before the next keystroke.
      await page.evaluate(() => {
        const field = document.querySelector('[data-test="projects-search"] input');
        field.value = '';
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await page.locator('[data-test="project-group"]').first().waitFor();
      await page.waitForTimeout(200);
    }
  }
  console.log(`projects list, ${PROJECTS} projects in ${TEAMS} teams, Chromium ${app.page.context().browser().version()}`);
  console.log(`first render (answer arrived -> 500 cards painted): ${stats(first)}`);
  for (const [key, values] of Object.entries(search)) {
    const n = list.filter((p) => p.name.toLowerCase().includes(key)).length;
    console.log(`search keystroke "${key}" (${n} results): ${stats(values)}`);
  }
} finally {
  await app.close();
  await fakes.close();
}
