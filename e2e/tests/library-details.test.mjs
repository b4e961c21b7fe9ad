// The library file details in a real engine, hosted by a small test page
// with the application's HTTP channel against the fake library service: the
// types and their parameters, loading one type through the scripted host,
// a download with its type catalog under one id, and a 3D preview and
// parameters fetched from addresses that refuse a bearer token.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';
import { buildNgHarness } from '../lib/ng-harness.mjs';

let fakes;
let harness;
before(async () => {
  [fakes, harness] = await Promise.all([startFakeServices(), buildNgHarness('details')]);
});
after(async () => {
  await fakes?.close();
  await harness?.remove();
});
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', { files: 0, invited: false });
});

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });

/** Adds one file to the member's library; resolves to its id. */
async function addFile(fields) {
  const { ids } = await fakes.control('/__control/library/files', { library_id: 'lib-ada', files: [fields] });
  return ids[0];
}

async function withDetails(file, extra, body) {
  const route = `/?${new URLSearchParams({ library: 'lib-ada', file: file.id, name: file.name })}`;
  const app = await openApp({
    dist: harness.root,
    route,
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { value: token() },
      get_revit_instances: { value: [{ instance_id: 'i1', revit_version: '2025', active_document: 'Plan.rvt', views: [] }] },
      ...extra,
    },
  });
  try {
    await app.page.locator('library-file-details dialog[open]').waitFor({ timeout: 15_000 });
    await body(app);
  } finally {
    await app.close();
  }
}

const values = (page) => page.locator('[data-test="parameter-value"]').allTextContents();

test('lists the types, shows the selected type\'s parameters and loads exactly that type', async () => {
  const name = 'Oak Door.rfa';
  const id = await addFile({ name, types: 3, typeCatalog: true, preview: false });
  const answers = {
    download_file: { value: '/home/u/Downloads/Oak Door.txt' },
    load_revit_family: { value: null },
  };
  await withDetails({ id, name }, answers, async ({ page, callsOf, consoleErrors }) => {
    const rows = page.locator('[data-test="type-row"]');
    await rows.nth(2).waitFor({ timeout: 10_000 });
    assert.deepEqual(
      (await rows.allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()),
      ['Type: 1 Type A 700', 'Type: 2 Type B 800', 'Type: 3 Type C 900'],
    );
    assert.match(await rows.nth(0).getAttribute('class'), /\bselected\b/);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-test="parameter-value"]')].some((v) => v.textContent === '700 mm'));
    // The https value is a link, the httpx: one and the empty ones are not there or text.
    assert.equal(await page.locator('[data-test="parameter-value"] a.external-link').count(), 1);
    assert.ok((await values(page)).includes('httpx://not-a-link'));
    assert.ok(!(await values(page)).includes(''));

    await rows.nth(1).click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-test="parameter-value"]')].some((v) => v.textContent === '800 mm'));
    assert.ok(!(await values(page)).includes('700 mm'));
    assert.match(await rows.nth(1).getAttribute('class'), /\bselected\b/);

    await page.locator('[data-test="load-type"]').click();
    await page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'load_revit_family'));
    const [load] = await callsOf('load_revit_family');
    const { id: loadId, url, ...rest } = load.args;
    assert.deepEqual(rest, { fileName: name, types: ['Type B 800'], instanceId: 'i1', anonymous: true });
    assert.match(url, /\/library-content\/lib-ada\/.+\/file\/Oak%20Door\.rfa\?/);
    // The catalog went first, under the same id, to lie beside the family.
    const [catalog] = await callsOf('download_file');
    assert.equal(catalog.args.id, loadId);
    assert.equal(catalog.args.fileName, 'Oak Door.txt');
    const order = (await page.evaluate(() => window.__HOST_CALLS__.map((c) => c.cmd)))
      .filter((c) => c === 'download_file' || c === 'load_revit_family');
    assert.deepEqual(order, ['download_file', 'load_revit_family']);
    assert.deepEqual(consoleErrors, []);
  });
});

test('a download with a type catalog makes two download_file calls under one id', async () => {
  const name = 'Window.rfa';
  const id = await addFile({ name, types: 1, typeCatalog: true, preview: false });
  // Each file takes a while, so the second press comes while the first download runs.
  const answers = { download_file: { value: '/home/u/Downloads/x', delayMs: 800 } };
  await withDetails({ id, name }, answers, async ({ page, callsOf }) => {
    const download = page.locator('[data-test="download"]');
    await page.locator('[data-test="type-row"]').first().waitFor({ timeout: 10_000 });
    // One type: no "load type".
    assert.equal(await page.locator('[data-test="load-type"]').count(), 0);
    await download.click();
    await page.waitForFunction(() => document.querySelector('[data-test="download"]').classList.contains('loading'));
    await download.dispatchEvent('click');
    await page.locator('orvel-toaster .toast', { hasText: 'Download' }).first().waitFor();
    await page.waitForFunction(() => window.__HOST_CALLS__.filter((c) => c.cmd === 'download_file').length >= 2);
    await page.waitForTimeout(300);
    const calls = await callsOf('download_file');
    assert.deepEqual(calls.map((c) => c.args.fileName), ['Window.rfa', 'Window.txt']);
    assert.equal(calls[0].args.id, calls[1].args.id);
    assert.ok(calls.every((c) => c.args.anonymous === true));
    await page.waitForFunction(() => !document.querySelector('[data-test="download"]').classList.contains('loading'));
  });
});

test('the 3D preview is fetched without the bearer token and shown; closing removes the viewer', async () => {
  const name = 'Cube Table.rfa';
  const id = await addFile({ name, types: 2, preview: true });
  await withDetails({ id, name }, {}, async ({ page, calls }) => {
    const preview = page.locator('[data-test="tab-preview"]');
    await page.locator('[data-test="viewer"] canvas').waitFor({ timeout: 20_000 });
    assert.equal(await preview.getAttribute('aria-selected'), 'true');
    await page.waitForFunction(() => !document.querySelector('library-file-details .cover'), undefined, { timeout: 20_000 });
    // The fake answers 400 to a content request that carries an Authorization header.
    const content = (await calls()).filter((c) => c.cmd === 'plugin:http|fetch' && c.args.url.includes('/library-content/'));
    assert.ok(content.some((c) => c.args.url.includes('/preview.zip')));
    for (const c of content) {
      assert.ok(!(c.args.headers ?? []).some(([k]) => k.toLowerCase() === 'authorization'), c.args.url);
    }
    assert.equal(await page.locator('orvel-toaster .toast').count(), 0);

    // The tab switch renders on the next change detection: wait for it, then check.
    await page.locator('[data-test="tab-image"]').click();
    await page.locator('[data-test="viewer"]').waitFor({ state: 'hidden', timeout: 5_000 });
    await preview.click();
    await page.locator('[data-test="viewer"] canvas').waitFor({ state: 'visible', timeout: 20_000 });

    await page.locator('library-file-details .close-button').click();
    await page.locator('library-file-details').waitFor({ state: 'detached' });
    assert.equal(await page.locator('#closed').textContent(), '1');
    assert.equal(await page.locator('canvas').count(), 0);
  });
});
