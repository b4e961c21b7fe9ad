// Feature flags from the fake flag service: the build's flag service address
// reaches the page's flag client, the local flags show Projects (and start
// there), and switching a flag off through the control route is followed on
// the next start.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const token = () => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + 3_600_000 });
const answers = (overrides) => ({
  get_app_config: { value: configText(fakes.url, overrides) },
  get_token: { value: token() },
  show_app: { value: null },
  get_revit_instances: { value: [] },
  'plugin:fs|exists': { value: false },
  'plugin:window|is_maximized': { value: false },
});

async function startPage(overrides) {
  const app = await openApp({ answers: answers(overrides) });
  try {
    await app.page.waitForURL((u) => u.pathname === '/app/projects' || u.pathname === '/app/discover', { timeout: 20_000 });
    await app.page.locator('[data-test="sidebar-discover"]').waitFor({ timeout: 20_000 });
    return { path: new URL(app.page.url()).pathname, projectsItem: await app.page.locator('[data-test="sidebar-projects"]').count() };
  } finally {
    await app.close();
  }
}

test('the local flags turn Projects on; switched off through the control route, the next start follows', async () => {
  assert.deepEqual(await startPage({ config_cat_base_url: fakes.url }), { path: '/app/projects', projectsItem: 1 });
  const log = await fakes.control('/__control/log');
  assert.ok(log.some((r) => r.path.startsWith('/configuration-files/localfakeconfigcatkey0/localfakeconfigcatkey1/config_v6.json?')));

  await fakes.control('/__control/flags', { showProjectsV2: false });
  assert.deepEqual(await startPage({ config_cat_base_url: fakes.url }), { path: '/app/discover', projectsItem: 0 });
});

test('without a flag service address the flags keep their defaults and the fakes are not asked', async () => {
  assert.deepEqual(await startPage({}), { path: '/app/discover', projectsItem: 0 });
  const log = await fakes.control('/__control/log');
  assert.ok(!log.some((r) => r.path.startsWith('/configuration-files/')));
});
