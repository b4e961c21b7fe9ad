// The fake feature-flag configuration: the config JSON the browser SDK reads,
// its ETag, the CORS header, and switching flags through the control route.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startFakeServer } from '../lib/app.mjs';

const CONFIG = '/configuration-files/localfakeconfigcatkey0/localfakeconfigcatkey1/config_v6.json';
let app;
before(async () => (app = await startFakeServer({ port: 0 })));
after(() => app.close());
beforeEach(() => fetch(`${app.baseUrl}/__control/reset`, { method: 'POST' }));

const control = async (body) =>
  fetch(`${app.baseUrl}/__control/flags`, { method: 'POST', body: JSON.stringify(body) });

test('serves the local flags in the config JSON format with an ETag and CORS', async () => {
  const res = await fetch(`${app.baseUrl}${CONFIG}?sdk=ConfigCat-JS/m-9.6.1`);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('access-control-allow-origin'), '*');
  const etag = res.headers.get('etag');
  const config = await res.json();
  assert.deepEqual(config.p, { u: app.baseUrl, r: 0, s: 'local-fake-salt' });
  assert.deepEqual(config.f.showProjectsV2, { t: 0, v: { b: true }, i: 'showProjectsV2-true' });
  assert.deepEqual(config.f.showAddToLibraryButton.v, { b: true });
  assert.deepEqual(config.f.infoBannerMessage, { t: 1, v: { s: '' }, i: 'infoBannerMessage-s' });

  assert.equal((await fetch(`${app.baseUrl}${CONFIG}?sdk=x&ccetag=${encodeURIComponent(etag)}`)).status, 304);
  assert.equal((await fetch(`${app.baseUrl}${CONFIG}`, { headers: { 'If-None-Match': etag } })).status, 304);
  assert.equal((await fetch(`${app.baseUrl}/configuration-files/short/key/config_v6.json`)).status, 404);

  // Switching a flag changes the configuration and its ETag.
  assert.deepEqual(await (await control({ showProjectsV2: false, infoBannerMessage: 'Hej', showInfoBanner: null })).json(), {
    showProjectsV2: false, showAddToLibraryButton: true, infoBannerMessage: 'Hej',
  });
  const changed = await fetch(`${app.baseUrl}${CONFIG}?ccetag=${encodeURIComponent(etag)}`);
  assert.equal(changed.status, 200);
  const flags = (await changed.json()).f;
  assert.deepEqual([flags.showProjectsV2.v, flags.infoBannerMessage.v, flags.showInfoBanner], [{ b: false }, { s: 'Hej' }, undefined]);

  for (const bad of [[1], { showProjectsV2: {} }]) assert.equal((await control(bad)).status, 400, JSON.stringify(bad));
  await fetch(`${app.baseUrl}/__control/reset`, { method: 'POST' });
  assert.equal((await (await fetch(`${app.baseUrl}/__control/flags`)).json()).showProjectsV2, true, 'reset restores the local flags');
});

test('a server started with the flags\' defaults serves none, also after a reset', async () => {
  const bare = await startFakeServer({ port: 0, flags: 'defaults' });
  try {
    const read = async () => (await (await fetch(`${bare.baseUrl}${CONFIG}`)).json()).f;
    assert.deepEqual(await read(), {});
    await fetch(`${bare.baseUrl}/__control/flags`, { method: 'POST', body: '{"showProjectsV2": true}' });
    assert.deepEqual(Object.keys(await read()), ['showProjectsV2']);
    await fetch(`${bare.baseUrl}/__control/reset`, { method: 'POST' });
    assert.deepEqual(await read(), {});
  } finally {
    await bare.close();
  }
});
