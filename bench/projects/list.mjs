// The projects list with 500 projects in 20 teams, in Chromium (playwright-
// core, as the browser tests run it) against the fake second product, with
// the scripted host of the browser tests. Per round:
//
//   first:   the page loaded again, from the moment the list's answer arrived
//            in the page until the frame that shows the first screen of cards
//            (24) painted, and until all 500 are (the window's start-up runs
//            beside it);
//   enter:   the same, going back to the list from a project's page in the
//            running window;
//   search:  one character typed into the empty search field, from the input
//            event until the frame that shows its first screen of results
//            painted, and all of them ("7": 95 projects; "a": 425).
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
/** Cards that fill the first screen (the page draws 24 at once, the rest frame by frame). */
const SCREEN = 24;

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
  // `marks`: conditions on the page, each timed when first met and painted.
  const b = (window.__bench = { arrived: null, marks: [] });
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
    for (const mark of b.marks) {
      if (mark.dom !== null || !mark.met()) continue;
      mark.dom = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => (mark.paint = performance.now())));
    }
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

  // The main thread's own busy time beside the wall time: on a machine
  // shared with other work the wall time also counts waiting for a core.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return 1000 * metrics.find((m) => m.name === 'TaskDuration').value;
  };
  const first = [];
  const firstAll = [];
  const enter = [];
  const enterAll_ = [];
  const firstBusy = [];
  const searchAll = { 7: [], a: [] };
  const search = { 7: [], a: [] };
  const searchBusy = { 7: [], a: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await page.evaluate(() => 0);
    await page.reload();
    await page.waitForFunction(() => window.__bench);
    await page.evaluate(([screen, n]) => {
      const cards = () => document.querySelectorAll('projects-card').length;
      window.__bench.marks = [
        { met: () => cards() >= screen, dom: null, paint: null },
        { met: () => cards() >= n, dom: null, paint: null },
      ];
    }, [SCREEN, PROJECTS]);
    await page.waitForFunction(() => window.__bench.arrived !== null, null, { timeout: 60_000 });
    const before = await busy();
    await page.waitForFunction(() => window.__bench.marks[0].paint !== null, null, { timeout: 60_000 });
    firstBusy.push((await busy()) - before);
    await page.waitForFunction(() => window.__bench.marks[1].paint !== null, null, { timeout: 60_000 });
    const [screen, all] = await page.evaluate(() => window.__bench.marks.map((m) => m.paint - window.__bench.arrived));
    first.push(screen);
    firstAll.push(all);

    // Into the list from a project's page in the running window: the
    // page's code is loaded and warm, as on every visit but the first.
    await page.locator('projects-card[data-project-id="bench-1"] [data-test="project-card-name"]').click();
    await page.waitForURL((u) => u.pathname.endsWith('/overview'));
    await page.evaluate(([screen, n]) => {
      const b = window.__bench;
      const cards = () => document.querySelectorAll('projects-card').length;
      b.arrived = null;
      b.marks = [
        { met: () => b.arrived !== null && cards() >= screen, dom: null, paint: null },
        { met: () => b.arrived !== null && cards() >= n, dom: null, paint: null },
      ];
      history.back();
    }, [SCREEN, PROJECTS]);
    await page.waitForFunction(() => window.__bench.marks.every((m) => m.paint !== null), null, { timeout: 60_000 });
    const [enterScreen, enterAll] = await page.evaluate(() => window.__bench.marks.map((m) => m.paint - window.__bench.arrived));
    enter.push(enterScreen);
    enterAll_.push(enterAll);
    await page.locator('[data-test="projects-search"] input:not([disabled])').waitFor();

    for (const key of Object.keys(search)) {
      const expected = list.filter((p) => p.name.toLowerCase().includes(key)).length;
      const before = await busy();
      const [time, all] = await page.evaluate(
        ([key, screen, expected]) =>
          new Promise((resolve) => {
            const b = window.__bench;
            const field = document.querySelector('[data-test="projects-search"] input');
            const results = () => document.querySelectorAll('[data-test="search-results"] projects-card').length;
            b.marks = [
              { met: () => results() >= screen, dom: null, paint: null },
              { met: () => results() === expected, dom: null, paint: null },
            ];
            const t0 = performance.now();
            field.value = key;
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const wait = () =>
              b.marks.every((m) => m.paint !== null) ? resolve(b.marks.map((m) => m.paint - t0)) : setTimeout(wait, 5);
            wait();
          }),
        [key, Math.min(SCREEN, expected), expected],
      );
      search[key].push(time);
      searchAll[key].push(all);
      searchBusy[key].push((await busy()) - before);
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
  console.log(`load average ${(await import('node:os')).loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`first render (answer arrived -> first ${SCREEN} cards painted): ${stats(first)}`);
  console.log(`  main thread busy until then: ${stats(firstBusy)}`);
  console.log(`  all ${PROJECTS} cards painted: ${stats(firstAll)}`);
  console.log(`entering the list from a project (answer arrived -> first ${SCREEN} cards painted): ${stats(enter)}`);
  console.log(`  all ${PROJECTS} cards painted: ${stats(enterAll_)}`);
  for (const [key, values] of Object.entries(search)) {
    const n = list.filter((p) => p.name.toLowerCase().includes(key)).length;
    console.log(`search keystroke "${key}" (${n} results; input -> first ${Math.min(SCREEN, n)} painted): ${stats(values)}`);
    console.log(`  main thread busy until all painted: ${stats(searchBusy[key])}`);
    console.log(`  all ${n} painted: ${stats(searchAll[key])}`);
  }
} finally {
  await app.close();
  await fakes.close();
}
