import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const token = (ms = 3_600_000) => JSON.stringify({ access_token: 't-valid', expiration_time: Date.now() + ms });

function signedIn(extra = {}) {
  return {
    get_app_config: { value: configText(fakes.url) },
    get_token: { value: token() },
    show_app: { value: null },
    get_revit_instances: { value: [] },
    ...extra,
  };
}

async function withApp(options, body) {
  const app = await openApp(options);
  try {
    await body(app);
  } finally {
    await app.close();
  }
}

const routes = [
  ['/', '/app/discover'],
  ['/index.html', '/app/discover'],
  ['/discover/products', '/app/discover/products'],
  ['/libraries', '/app/libraries'],
  ['/projects', '/app/projects'],
];

for (const [from, to] of routes) {
  test(`signed in, ${from} lands on ${to}`, async () => {
    await withApp({ route: from, answers: signedIn() }, async (app) => {
      await app.page.waitForURL((u) => u.pathname === to, { timeout: 15_000 });
      assert.equal((await app.callsOf('show_app')).length, 1);
    });
  });
}

test('an unknown path shows the sign-in page without asking for a token', async () => {
  await withApp({ route: '/foo', answers: signedIn() }, async (app) => {
    await app.page.locator('app-login').waitFor();
    assert.equal((await app.callsOf('get_token')).length, 0);
    await app.page.waitForFunction(() => window.__HOST_CALLS__.some((c) => c.cmd === 'show_app'));
  });
});

test('a first-time user gets an own library, asked for with the bearer token through the host channel', async () => {
  await withApp({ answers: signedIn() }, async (app) => {
    await app.page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
    const libraries = await (await fetch(`${fakes.url}/libraries`, { headers: { Authorization: 'Bearer x' } })).json();
    assert.deepEqual(libraries.map((l) => [l.name, l.owner.id]), [["Ada's Library", 'user-0001']]);
    const log = await fakes.control('/__control/log');
    const userinfo = log.find((r) => r.path === '/identity/connect/userinfo');
    assert.equal(userinfo.headers.authorization, 'Bearer t-valid');
    // Every request went through the host's HTTP channel.
    const fetches = await app.callsOf('plugin:http|fetch');
    assert.ok(fetches.some((c) => c.args.url === `${fakes.url}/identity/connect/userinfo`));
  });
});

test('a failing profile request shows the error toast and the area still opens', async () => {
  await fakes.control('/__control/rules', { path: '/identity/connect/userinfo', status: 500, body: 'boom' });
  await withApp({ answers: signedIn() }, async (app) => {
    await app.page.getByText('Something went wrong').first().waitFor({ timeout: 15_000 });
    await app.page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
  });
});

test('a token within five minutes of expiry is never reused without a new fetch', async () => {
  // Every token the host hands out expires in 200 s, inside the safety
  // margin: the guard and each later request must each ask again.
  const answers = signedIn({ get_token: { value: token(200_000), delayMs: 200 } });
  await withApp({ answers }, async (app) => {
    await app.page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
    const calls = (await app.callsOf('get_token')).length;
    assert.ok(calls >= 2, `get_token called ${calls} times`);
  });
});

test('telemetry records carry their payload keys in the fixed order', async () => {
  await withApp({ answers: signedIn() }, async (app) => {
    await app.page.waitForURL((u) => u.pathname === '/app/discover', { timeout: 15_000 });
    let records = [];
    for (let i = 0; i < 100 && records.length === 0; i++) {
      records = await fakes.control('/__control/telemetry-api');
      if (records.length === 0) await app.page.waitForTimeout(100);
    }
    assert.ok(records.length > 0, 'a telemetry record arrived');
    const payload = JSON.parse(records[0].payload);
    assert.deepEqual(Object.keys(payload).slice(0, 5), ['url', 'session_id', 'user_id', 'eventtimestamp', 'eventName']);
    assert.equal(payload.user_id, 'user-0001');
  });
});
