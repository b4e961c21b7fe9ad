import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from '../lib/harness.mjs';

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => { await fakes.control('/__control/reset', {}); });

const signedIn = () => signedInAnswers(fakes.url);

const card = (page, id) => page.locator(`library-card[data-library-id="${id}"]`);

/** Opens the start page of the Libraries area and waits for its first card. */
async function openHome() {
  const app = await openApp({ route: '/app/libraries', answers: signedIn() });
  await app.page.waitForURL((u) => u.pathname === '/app/libraries', { timeout: 15_000 });
  await app.page.locator('library-card').first().waitFor({ timeout: 20_000 });
  return app;
}

const requests = async (method, path) =>
  (await fakes.control('/__control/log')).filter((r) => r.method === method && r.path.split('?')[0] === path);

test('a first start creates "Ada\'s Library", empty, with the upload illustration; a second start creates none', async () => {
  let app = await openHome();
  try {
    const { page } = app;
    const { libraries } = await fakes.control('/__control/library/state');
    assert.deepEqual(libraries.map((l) => [l.name, l.owner_id]), [["Ada's Library", 'user-0001']]);
    const own = card(page, libraries[0].id);
    assert.equal((await own.locator('[data-test="library-card-name"]').textContent()).trim(), "Ada's Library");

    // No pictures yet: the illustration (loaded, decorative) and the invitation to upload.
    assert.equal((await own.locator('[data-test="library-empty"]').textContent()).trim(), 'Upload your first files');
    const picture = own.locator('upload-illustration img');
    await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await picture.elementHandle());
    assert.equal(await picture.getAttribute('alt'), '');
    assert.equal(await own.locator('.pictures img:not(upload-illustration img)').count(), 0);
    assert.match(await own.textContent(), /Owned by Ada Lovelace · 0 files/);
  } finally {
    await app.close();
  }

  // A new window on the same service state finds the library and creates nothing.
  app = await openHome();
  try {
    const { libraries } = await fakes.control('/__control/library/state');
    assert.equal(libraries.length, 1);
    assert.equal((await requests('POST', '/libraries')).length, 1);
    assert.equal(await app.page.locator('library-card').count(), 1);
  } finally {
    await app.close();
  }
});

test('accepting an invitation shows the library as a card and removes the invitation', async () => {
  await fakes.control('/__control/library/seed', { files: 6 });
  const app = await openHome();
  try {
    const { page } = app;
    const invitation = page.locator('library-invitation-card[data-invitation-id="inv-tower"]');
    await invitation.waitFor();
    assert.match(await invitation.textContent(), /You are invited to Tower Competition/);
    assert.match(await invitation.textContent(), /Erik Lund invited you/);
    assert.equal(await card(page, 'lib-tower').count(), 0);
    const librariesBefore = (await requests('GET', '/libraries')).length;

    await invitation.locator('[data-test="accept"]').click();
    await card(page, 'lib-tower').waitFor({ timeout: 10_000 });
    await invitation.waitFor({ state: 'detached' });

    const state = await fakes.control('/__control/library/state');
    assert.deepEqual(state.invitations, []);
    assert.ok(state.libraries.find((l) => l.id === 'lib-tower').members.includes('user-0001'));
    assert.ok((await requests('GET', '/libraries')).length > librariesBefore, 'the libraries were loaded again');
    // The list stays in name order with the newcomer in it.
    const names = await page.locator('library-card [data-test="library-card-name"]').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), ["Ada's Library", 'Harbour Office', 'Tower Competition']);
  } finally {
    await app.close();
  }
});

test('four members: three avatars, owner first, and "+1" whose tooltip names the fourth; more behind the badge, one per line', async () => {
  await fakes.control('/__control/library/seed', { files: 0 });
  const app = await openHome();
  try {
    const { page } = app;
    // Harbour Office: Birgit owns it; Dana, Carlos and Ada joined in that order.
    const harbour = card(page, 'lib-harbour');
    const more = harbour.locator('[data-test="avatars-more"]');
    await more.waitFor({ timeout: 10_000 });
    assert.equal(await harbour.locator('[data-test="avatar"]').count(), 3);
    assert.equal((await more.textContent()).trim(), '+1');

    await harbour.locator('[data-test="avatar"]').first().hover();
    await page.locator('app-tooltip:not([hidden])').waitFor();
    assert.equal((await page.locator('app-tooltip:not([hidden])').textContent()).trim(), 'Birgit Holm');

    // Only the member's own library carries the storage indicator.
    await card(page, 'lib-ada').locator('storage-indicator .ring').waitFor({ timeout: 10_000 });
    assert.equal(await harbour.locator('storage-indicator').count(), 0);

    await more.hover();
    await page.waitForFunction(() => [...document.querySelectorAll('app-tooltip')]
      .some((t) => !t.hidden && t.textContent.trim() === 'Ada Lovelace'));

    // More than one behind the badge: one name per line.
    await fakes.control('/__control/library/libraries', [
      { id: 'lib-five', name: 'Five', members: ['user-0002', 'user-0003', 'user-0004', 'user-0005'] },
    ]);
    await page.reload();
    const fiveMore = card(page, 'lib-five').locator('[data-test="avatars-more"]');
    await fiveMore.waitFor({ timeout: 20_000 });
    assert.equal((await fiveMore.textContent()).trim(), '+2');
    await fiveMore.hover();
    const lines = await page.waitForFunction(() => {
      const shown = [...document.querySelectorAll('app-tooltip')].find((t) => !t.hidden);
      return shown?.querySelector('.content').innerText.trim() || null;
    });
    assert.equal(await lines.jsonValue(), 'Dana Okafor\nErik Lund');
  } finally {
    await app.close();
  }
});

test('when the libraries cannot be loaded the page says so and a retry loads them', async () => {
  await fakes.control('/__control/library/seed', { files: 0 });
  // Every load before the page opens fails: the app's own two and the page's.
  await fakes.control('/__control/library/api/fail', { route: 'libraries', status: 500, times: 3 });
  const app = await openApp({ route: '/app/libraries', answers: signedIn() });
  try {
    const { page } = app;
    const error = page.locator('[data-test="library-home-error"]');
    await error.waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('library-card').count(), 0);

    await page.locator('[data-test="retry"]').click();
    await card(page, 'lib-harbour').waitFor({ timeout: 10_000 });
    await error.waitFor({ state: 'detached' });
    assert.equal(await page.locator('library-invitation-card').count(), 1);
  } finally {
    await app.close();
  }
});
