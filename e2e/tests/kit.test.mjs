// The UI kit's overlays in a real engine: the native modal dialog (Escape,
// backdrop, Enter), the drop-down's popover at the window's bottom edge and
// the tooltip kept inside the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { buildNgHarness } from '../lib/ng-harness.mjs';
import { startStaticServer } from '../lib/static-server.mjs';

let harness;
let server;
let browser;
let page;

before(async () => {
  harness = await buildNgHarness('kit');
  server = await startStaticServer(harness.root);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await harness?.remove();
});

async function openPage() {
  page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(server.url + '/');
  await page.locator('#open').waitFor();
  return { page, errors, log: () => page.evaluate(() => window.__LOG__) };
}

async function openModal(p) {
  await p.click('#open');
  await p.locator('dialog[open]').waitFor();
}

test('the modal focuses its field; Enter saves from it but not from Cancel; Escape closes', async () => {
  const { page: p, errors, log } = await openPage();
  try {
    await openModal(p);
    assert.equal(await p.evaluate(() => document.activeElement?.id), 'name');
    await p.keyboard.press('Enter');
    assert.deepEqual(await log(), ['save']);

    await p.focus('#cancel');
    await p.keyboard.press('Enter');
    assert.deepEqual(await log(), ['save', 'cancel']);

    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !document.querySelector('dialog').open);
    assert.deepEqual(await log(), ['save', 'cancel', 'close']);
    assert.deepEqual(errors, []);
  } finally {
    await p.close();
  }
});

test('a press on the backdrop closes the modal, a press inside it does not', async () => {
  const { page: p, log } = await openPage();
  try {
    await openModal(p);
    const box = await p.locator('dialog').boundingBox();
    await p.mouse.click(box.x + 10, box.y + 10);
    assert.equal(await p.locator('dialog').evaluate((d) => d.open), true);
    await p.mouse.click(5, 5);
    assert.equal(await p.locator('dialog').evaluate((d) => d.open), false);
    assert.deepEqual(await log(), ['close']);
  } finally {
    await p.close();
  }
});

test('a drop-down at the bottom edge opens above its button, in the top layer', async () => {
  const { page: p, log } = await openPage();
  try {
    await p.click('#low .wrapper > button');
    const list = p.locator('#low .list');
    await list.waitFor();
    const button = await p.locator('#low .wrapper > button').boundingBox();
    const box = await list.boundingBox();
    assert.ok(box.y + box.height <= button.y - 15, `list ${JSON.stringify(box)} over button ${JSON.stringify(button)}`);
    assert.equal(await list.evaluate((l) => l.matches(':popover-open')), true);

    await p.keyboard.press('Escape');
    assert.equal(await list.count(), 0);
    await p.click('#low .wrapper > button');
    await p.locator('#low .item').nth(2).click();
    assert.deepEqual(await log(), ['picked i2']);
  } finally {
    await p.close();
  }
});

test('a tooltip on a host at the right edge stays 8 px inside the window', async () => {
  const { page: p } = await openPage();
  try {
    await p.hover('#tip-host');
    const tip = p.locator('app-tooltip:not([hidden])');
    await tip.waitFor();
    const box = await tip.boundingBox();
    assert.ok(Math.abs(box.x + box.width - (1000 - 8)) < 1, JSON.stringify(box));
    assert.equal((await tip.innerText()).trim(), 'Tip text');
  } finally {
    await p.close();
  }
});

// Names of the library's kind, each cut at widths where the tail's limit,
// the tail's share of the width, or neither decides.
const NAMES = [
  'Door_Single_Flush_Panel_Wood_Oak_2100x900',
  'Window - Casement - Triple Glazed - 1200 x 1500',
  'WWWWWWWW_MMMMMMM_wide_letters_WWW_MMM',
  'iiiiiiii_llllll_narrow_letters_iii_lll',
  'Furniture_Table_Round_Birch',
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123',
];
const WIDTHS = [80, 120, 160, 240, 400];

/** Waits until the page has drawn twice: every render and measuring is done. */
const twoFrames = (p) =>
  p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('names cut in the middle split where measuring in the page would split them', async () => {
  const { page: p, errors } = await openPage();
  try {
    const cases = NAMES.flatMap((text) => WIDTHS.map((width) => ({ text, width })));
    await p.evaluate((c) => window.__showNames(c), cases);
    await p.locator('#names app-middle-truncate').nth(cases.length - 1).waitFor();
    await twoFrames(p);
    const rows = await p.evaluate(() =>
      [...document.querySelectorAll('#names app-middle-truncate')].map((el) => {
        // What an element in the page measures, in the element's own font.
        const probe = document.createElement('span');
        probe.style.cssText = 'position: absolute; visibility: hidden; white-space: pre';
        el.append(probe);
        const measure = (s) => {
          probe.textContent = s;
          return probe.getBoundingClientRect().width;
        };
        const text = el.querySelector('.head').textContent + el.querySelector('.tail').textContent;
        const expected = window.__splitMiddle(text.replace(/\u00a0/g, ' '), 20, measure, el.clientWidth * 0.75);
        probe.remove();
        return {
          width: el.clientWidth,
          shown: { head: el.querySelector('.head').textContent, tail: el.querySelector('.tail').textContent },
          expected,
        };
      }),
    );
    assert.equal(rows.length, cases.length);
    for (const row of rows) assert.deepEqual(row.shown, row.expected, `at ${row.width} px`);
    // The widths decide: the narrowest keeps a shorter tail than the widest for some name.
    assert.ok(rows.some((r, i) => i % WIDTHS.length === 0 && r.shown.tail.length < rows[i + WIDTHS.length - 1].shown.tail.length));
    assert.deepEqual(errors, []);
  } finally {
    await p.close();
  }
});

test('fifty names are measured without a layout for each', async () => {
  const { page: p } = await openPage();
  try {
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Performance.enable');
    const layouts = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'LayoutCount').value;
    await twoFrames(p);
    const before = await layouts();
    await p.evaluate(
      (names) => window.__showNames(names.map((text, i) => ({ text: `${text}_${i}`, width: 150 }))),
      Array.from({ length: 50 }, (_, i) => NAMES[i % NAMES.length]),
    );
    await p.locator('#names app-middle-truncate').nth(49).waitFor();
    await twoFrames(p);
    const count = (await layouts()) - before;
    // A layout for the render, one for the widths read, one for the cut names, and the frames'.
    assert.ok(count <= 10, `${count} layouts`);
  } finally {
    await p.close();
  }
});
