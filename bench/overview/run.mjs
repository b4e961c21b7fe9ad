#!/usr/bin/env node
// A project's overview with 60 categories, in Chromium against the fake
// second product (the whole signed-in app from web/dist, a scripted host):
//
//   first draw: from the press on the project's card in the list to the frame
//               painted with the donut's 60 slices and the table's 60 rows
//               (the project, its syncs and its categories fetched on the
//               way, through the scripted host's HTTP bridge), and from the
//               categories' answer handed to the page to that frame;
//   sort:       from the press on the table's name header to the frame
//               painted with the rows in name order.
//
// Each figure is page time (performance.now), ending at the callback of the
// second animation frame after the DOM change that completed the view. Also
// written down: the raw and Brotli size of the projects area's chunk that
// holds the overview and its chart library.
//
//   node bench/overview/run.mjs [rounds]          (default 10; needs web/dist)
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { openApp, repoRoot, signedInAnswers, startFakeServices } from '../../e2e/lib/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 10);
const CATEGORIES = 60;
const PROJECT = 'p-bench-60';

const fakes = await startFakeServices();
await fakes.control('/__control/reset', {});
await fakes.control('/__control/quevant/clear', {});
await fakes.control('/__control/quevant/projects', {
  projects: [{
    id: PROJECT, name: 'Bench Tower', edited: '2026-12-14T10:00:00Z', gfa: 1000, budget: 120000,
    totalCarbon: 150000, totalCarbonGFA: 150, hasRevitData: true, mappedObjects: 800, unmappedObjects: 200,
    dataSources: [], activeImports: [], lastImportedStatus: 'DONE',
  }],
});
await fakes.control(`/__control/quevant/projects/${PROJECT}/imports`, {
  imports: [1, 2, 3, 4, 5].map((i) => ({
    id: `s${i}`, status: 'DONE', originalFilename: 'Bench.rvt', viewName: '3D', updatedAt: `2026-12-1${i}T10:00:00Z`,
    carbon: 150000 - i * 1000, carbonGFA: 150 - i, mappedObjects: 800, unmappedObjects: 200,
  })),
});
// Names in an order unlike the carbon order, so a sort by name moves every row.
const categories = Array.from({ length: CATEGORIES }, (_, i) => ({
  name: `Category ${String((i * 37) % CATEGORIES).padStart(2, '0')}`,
  carbon: (CATEGORIES - i) * 1000, carbonGFA: CATEGORIES - i,
  quantities: [{ amount: 10 + i, unit: 'm²' }, { amount: i, unit: 'pcs' }], dataSources: [],
}));
await fakes.control(`/__control/quevant/projects/${PROJECT}/breakdown`, { categories });

const app = await openApp({
  route: '/app/projects',
  answers: { ...signedInAnswers(fakes.url), get_project_file_path: { value: null } },
  storage: { 'first-sync-modal-shown': 'true', 'hidden-project-sync-banners': JSON.stringify([PROJECT]) },
});
const { page } = app;
process.on('exit', () => fakes.close());
// When the categories' answer is handed to the page: the host's reply to the
// body read of that request.
await page.evaluate(() => {
  const host = window.__HOST__;
  const invoke = host.invoke.bind(host);
  const urls = new Map();
  host.invoke = (cmd, args) =>
    invoke(cmd, args).then((value) => {
      if (cmd === 'plugin:http|fetch') urls.set(value, String(args?.url ?? ''));
      if (cmd === 'plugin:http|fetch_read_body' && /\/categories$/.test(urls.get(args?.rid) ?? '')) {
        window.__categoriesArrived = performance.now();
      }
      return value;
    });
});
await page.locator('app-splash').waitFor({ state: 'detached', timeout: 30_000 });

/** Runs `start` in the page, then resolves with the time to the second frame after `done()` holds. */
const timed = (start, done) =>
  page.evaluate(
    ([startCode, doneCode]) =>
      new Promise((resolve, reject) => {
        const isDone = new Function(`return (${doneCode})`);
        const t0 = performance.now();
        window.__categoriesArrived = null;
        new Function(startCode)();
        const check = () => {
          if (isDone())
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                const now = performance.now();
                const arrived = window.__categoriesArrived;
                resolve({ total: now - t0, fromAnswer: arrived === null ? null : now - arrived });
              }),
            );
          else if (performance.now() - t0 > 30_000) reject(new Error(`not done after 30 s: ${doneCode}`));
          else requestAnimationFrame(check);
        };
        check();
      }),
    [start, done],
  );

const drawn = `document.querySelectorAll('project-pie-chart svg path').length >= ${CATEGORIES} &&
  document.querySelectorAll('project-data-table tbody tr[tabindex]').length === ${CATEGORIES}`;
const nameSorted = `(() => {
  const names = [...document.querySelectorAll('project-data-table tbody tr[tabindex] td.name')].map((c) => c.textContent.trim());
  return names.length === ${CATEGORIES} && names.every((n, i) => i === 0 || names[i - 1].localeCompare(n) * ${'s'} >= 0);
})()`;

const first = [];
const fromAnswer = [];
const sorts = [];
for (let round = 0; round < ROUNDS; round++) {
  await page.locator('project-overview').waitFor({ state: 'detached', timeout: 20_000 });
  await page.locator('projects-card a[data-test=project-card-link]').waitFor({ timeout: 20_000 });
  await page.waitForTimeout(500); // the list's own refresh after it opens
  const draw = await timed(`document.querySelector('projects-card a[data-test=project-card-link]').click()`, drawn);
  first.push(draw.total);
  if (draw.fromAnswer !== null) fromAnswer.push(draw.fromAnswer);
  // Name header: the first press sorts descending, the second ascending.
  for (const direction of [-1, 1]) {
    sorts.push(
      await timed(
        `document.querySelector('project-data-table thead button.sort').click()`,
        nameSorted.replace('* s', `* ${-direction}`),
      ).then((t) => t.total),
    );
  }
  await page.evaluate(() => history.back());
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms (n=${s.length})`;
};
console.log(`overview with ${CATEGORIES} categories, Chromium ${page.context().browser().version()}`);
console.log(`  first draw (card press -> donut and table painted): ${stats(first)}`);
if (fromAnswer.length) console.log(`  first draw from the categories' answer in the page:  ${stats(fromAnswer)}`);
console.log(`  table sort by name (press -> rows painted):         ${stats(sorts)}`);

// The chunk that holds the overview (and so the chart library it draws with).
const dist = path.join(repoRoot, 'web/dist/app/browser');
for (const file of readdirSync(dist).filter((f) => f.endsWith('.js'))) {
  const bytes = readFileSync(path.join(dist, file));
  if (!bytes.includes('project-overview')) continue;
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  console.log(`  chunk ${file}: ${(bytes.length / 1024).toFixed(1)} KiB raw, ${(br / 1024).toFixed(1)} KiB Brotli`);
}
await app.close();
await fakes.close();
