// A project's settings against the fake second product: saving with the
// budget field empty keeps the stored budget, a size of 0 is refused, the
// connected model is located through the host's file dialog, and the project
// is deleted only after "DELETE" is typed exactly.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, openSignedInAt, ownFaults, projectFakes } from '../lib/projects-harness.mjs';

const PROJECT = 'p-settings';
const NAME = 'Harbour <img src=x onerror="window.__hacked=1">';

const fakes = projectFakes();
beforeEach(async () => {
  await fakes.control('/__control/quevant/projects', {
    projects: [{
      id: PROJECT, name: NAME, team: null, edited: new Date().toISOString(), hasRevitData: false,
      gfa: 1000, budget: 120000, includeBiogenic: true, conservativeValue: false,
    }],
  });
});

/** Opens the settings signed in, the project's model stored at `filePath`. */
async function openSettings(filePath = '/models/harbour.rvt') {
  const app = await openSignedInAt(fakes, `/app/projects/${PROJECT}/settings`, {
    answers: {
      get_project_file_path: { value: filePath },
      set_project_file_path: { value: null },
      'plugin:dialog|open': { value: '/models/moved.rvt' },
    },
  });
  await app.page.locator('[data-test="settings-name"]').waitFor({ timeout: 20_000 });
  return app;
}

const stored = async () => (await fakes.control('/__control/quevant/projects')).find((p) => p.id === PROJECT);
const puts = async () =>
  (await fakes.control('/__control/log')).filter((r) => r.method === 'PUT' && r.path === `${BASE}/project/${PROJECT}`).map((r) => JSON.parse(r.body));
const toastTitles = (page) => page.locator('orvel-toaster .toast .title').allTextContents().then((t) => t.map((s) => s.trim()));

test('saving with the budget field empty sends name and size only; the stored budget stays; a size of 0 is refused', async () => {
  const app = await openSettings();
  try {
    const { page } = app;
    assert.equal(await page.locator('[data-test="settings-name"]').inputValue(), NAME);
    assert.equal(await page.locator('[data-test="settings-size"]').inputValue(), '1000');
    assert.equal(await page.locator('[data-test="settings-budget"]').inputValue(), '120');
    assert.equal(await page.evaluate(() => window.__hacked), undefined);

    const save = page.locator('[data-test="settings-save"]');
    await page.locator('[data-test="settings-size"]').fill('0');
    await page.locator('[data-test="size-error"]').waitFor();
    assert.equal(await save.isDisabled(), true);

    await page.locator('[data-test="settings-size"]').fill('2000');
    await page.locator('[data-test="settings-budget"]').fill('');
    await page.locator('[data-test="settings-name"]').fill('Harbour II');
    await save.click();
    await page.waitForFunction(() => [...document.querySelectorAll('orvel-toaster .toast .title')].some((t) => t.textContent.includes('Project saved')));
    assert.deepEqual(await puts(), [{ name: 'Harbour II', gfa: 2000 }]);
    const record = await stored();
    assert.deepEqual([record.name, record.gfa, record.budget], ['Harbour II', 2000, 120000]);
    // The project was read again: the field shows the kept budget per m² of the new size.
    await page.waitForFunction(() => document.querySelector('[data-test="settings-budget"]').value === '60');

    await page.locator('[data-test="settings-budget"]').fill('100');
    await save.click();
    await page.waitForFunction(() => document.querySelectorAll('orvel-toaster .toast').length >= 2);
    assert.deepEqual((await puts())[1], { name: 'Harbour II', gfa: 2000, budget: 200000 });
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});

test('a missing model is shown in red with "locate"; the file chosen in the host dialog that exists is stored', async () => {
  const app = await openSettings();
  try {
    const { page } = app;
    const path = page.locator('[data-test="model-path"]');
    await page.locator('[data-test="model-missing"]').waitFor();
    assert.match(await path.getAttribute('class'), /\berror\b/);
    assert.equal((await page.locator('[data-test="model-browse"]').innerText()).trim(), 'Locate file');

    // The host finds the newly chosen file only.
    await page.evaluate(() => {
      const invoke = window.__HOST__.invoke;
      window.__HOST__.invoke = (cmd, args) =>
        cmd === 'plugin:fs|exists'
          ? invoke(cmd, args).catch(() => null).then(() => args.path === '/models/moved.rvt')
          : invoke(cmd, args);
    });
    await page.locator('[data-test="model-browse"]').click();
    await page.locator('[data-test="model-missing"]').waitFor({ state: 'detached' });
    assert.equal((await path.innerText()).trim().replace(/^R\s*/, ''), '/models/moved.rvt');
    assert.equal((await page.locator('[data-test="model-browse"]').innerText()).trim(), 'Browse');
    assert.deepEqual((await app.callsOf('plugin:dialog|open')).map((c) => c.args), [
      { directory: false, filters: [{ name: 'Revit', extensions: ['rvt'] }] },
    ]);
    assert.deepEqual((await app.callsOf('set_project_file_path')).map((c) => c.args), [
      { projectId: PROJECT, filePath: '/models/moved.rvt' },
    ]);
  } finally {
    await app.close();
  }
});

test('delete stays disabled until "DELETE" is typed exactly; a failure keeps the dialog; success goes to the list', async () => {
  await fakes.control('/__control/rules', { method: 'DELETE', path: `${BASE}/project/${PROJECT}`, status: 500, times: 1 });
  const app = await openSettings();
  try {
    const { page } = app;
    await page.locator('[data-test="delete-open"]').click();
    const confirm = page.locator('[data-test="delete-confirm"]');
    const field = page.locator('[data-test="delete-confirmation"]');
    await field.waitFor();
    for (const typed of ['delete', 'Delete', 'DELETE!']) {
      await field.fill(typed);
      assert.equal(await confirm.isDisabled(), true, typed);
    }
    await field.fill('DELETE');
    await confirm.click();
    await page.waitForFunction(() => [...document.querySelectorAll('orvel-toaster .toast .title')].some((t) => t.textContent.includes('could not be deleted')));
    assert.equal(await page.locator('dialog[open]').count(), 1);
    assert.ok(await stored());

    await confirm.click();
    await page.waitForURL((u) => u.pathname === '/app/projects', { timeout: 15_000 });
    assert.ok((await toastTitles(page)).includes('Project deleted'));
    assert.equal(await stored(), undefined);
    assert.deepEqual(ownFaults(app), []);
  } finally {
    await app.close();
  }
});
