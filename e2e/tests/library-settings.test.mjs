// A library's settings and page frame in the whole signed-in app against the
// fake library service: removing a collaborator frees a seat, invitations are
// sent, refused and cancelled, a rename reaches the header and the category
// list, and the invite button follows the library's permission.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, signedInAnswers } from '../lib/harness.mjs';

// The library tour was seen in an earlier session: its dialog stays out of the way.
const TOUR_SEEN = { 'hide-space-tour': 'true' };

let fakes;
before(async () => { fakes = await startFakeServices(); });
after(async () => { await fakes.close(); });
beforeEach(async () => {
  await fakes.control('/__control/reset', {});
  await fakes.control('/__control/library/seed', {});
});

const signedIn = () => signedInAnswers(fakes.url);

/** Opens the app signed in, then the given page of the Libraries area as an in-app navigation. */
async function openAt(path) {
  const app = await openApp({ answers: signedIn(), storage: TOUR_SEEN });
  const { page } = app;
  await page.waitForURL((u) => u.pathname.startsWith('/app/'), { timeout: 20_000 });
  await page.waitForSelector('app-splash', { state: 'detached', timeout: 20_000 });
  await page.evaluate((p) => { history.pushState({}, '', p); dispatchEvent(new PopStateEvent('popstate')); }, path);
  await page.waitForURL((u) => u.pathname.startsWith(path), { timeout: 20_000 });
  return app;
}

const libraryState = async (id) => (await fakes.control('/__control/library/state')).libraries.find((l) => l.id === id);
const collaboratorNames = (page) =>
  page.locator('tr[data-test="collaborator"] [data-test="collaborator-name"]').allTextContents().then((t) => t.map((s) => s.trim()));
const slotKinds = (page) =>
  page.locator('[data-test="invitations"] li').evaluateAll((lis) => lis.map((li) => li.dataset.test));
const toastTitles = (page) => page.locator('orvel-toaster .toast .title').allTextContents().then((t) => t.map((s) => s.trim()));

test('removing a collaborator takes the row away and frees a seat, as the service has it', async () => {
  const app = await openAt('/app/libraries/lib-ada/settings');
  try {
    const { page } = app;
    await page.locator('tr[data-test="collaborator"]').first().waitFor({ timeout: 15_000 });
    assert.deepEqual(await collaboratorNames(page), ['Ada Lovelace', 'Birgit Holm', 'Carlos Mendes']);
    // Owner's own row offers nothing; 5 seats, 2 members and 1 pending leave 2 free.
    assert.equal(await page.locator('tr[data-test="collaborator"]').first().locator('button').count(), 0);
    assert.deepEqual(await slotKinds(page), ['pending-slot', 'free-slot', 'free-slot']);
    assert.equal((await libraryState('lib-ada')).available_invitations, 2);

    await page.locator('tr[data-user-id="user-0002"] [data-test="remove"]').click();
    await page.locator('[data-test="remove-name"]').filter({ hasText: 'Birgit Holm' }).waitFor();
    await page.locator('[data-test="confirm-remove"]').click();
    await page.waitForFunction(() => document.querySelectorAll('tr[data-test="collaborator"]').length === 2);
    assert.deepEqual(await collaboratorNames(page), ['Ada Lovelace', 'Carlos Mendes']);
    assert.deepEqual(await slotKinds(page), ['pending-slot', 'free-slot', 'free-slot', 'free-slot']);
    assert.equal(await page.locator('dialog[open]').count(), 0);

    const state = await libraryState('lib-ada');
    assert.deepEqual(state.members, ['user-0003']);
    assert.equal(state.available_invitations, 3);
  } finally {
    await app.close();
  }
});

test('an invitation is sent, a refused one shows the service\'s reason, and cancelling frees the seat', async () => {
  const app = await openAt('/app/libraries/lib-ada/settings');
  try {
    const { page } = app;
    const freeField = page.locator('[data-test="free-slot"] [data-test="invitation-email"]').first();
    const freeSend = page.locator('[data-test="free-slot"] [data-test="send-invitation"]').first();
    await freeField.waitFor({ timeout: 15_000 });

    // Not an address yet: nothing to send.
    await freeField.fill('not-an-address');
    assert.equal(await freeSend.isDisabled(), true);

    // Already invited (compared ignoring case): refused, the address stays for a correction.
    await freeField.fill('Someone@Studio.test');
    await freeSend.click();
    await page.locator('orvel-toaster .toast .title', { hasText: 'This person has already been invited' }).waitFor({ timeout: 10_000 });
    assert.equal(await freeField.inputValue(), 'Someone@Studio.test');
    assert.equal(await freeSend.isDisabled(), false);
    assert.deepEqual(await slotKinds(page), ['pending-slot', 'free-slot', 'free-slot']);

    await freeField.fill('new.colleague@studio.test');
    await freeSend.click();
    const pending = page.locator('[data-test="pending-slot"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="pending-slot"]').length === 2);
    assert.equal(await pending.nth(1).locator('input').inputValue(), 'new.colleague@studio.test');
    assert.ok((await toastTitles(page)).includes('Invitation sent'));
    assert.deepEqual((await libraryState('lib-ada')).pending, ['someone@studio.test', 'new.colleague@studio.test']);

    await pending.nth(1).locator('[data-test="cancel-invitation"]').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-test="pending-slot"]').length === 1);
    assert.deepEqual(await slotKinds(page), ['pending-slot', 'free-slot', 'free-slot']);
    assert.ok((await toastTitles(page)).includes('Invitation cancelled'));
    const state = await libraryState('lib-ada');
    assert.deepEqual(state.pending, ['someone@studio.test']);
    assert.equal(state.available_invitations, 2);
  } finally {
    await app.close();
  }
});

test('saving a new name refreshes the header and the category list', async () => {
  const app = await openAt('/app/libraries/lib-ada/settings');
  try {
    const { page } = app;
    const name = page.locator('[data-test="settings-name"]');
    await name.waitFor({ timeout: 15_000 });
    assert.equal(await name.inputValue(), "Ada's Library");
    const save = page.locator('[data-test="settings-save"]');
    assert.equal(await save.isDisabled(), true);

    // Files arrive meanwhile; the refresh after the save brings their counts too.
    await fakes.control('/__control/library/files', { library_id: 'lib-ada', files: [{ name: 'Stair.rfa', category: 'Stairs' }] });
    await name.fill('Studio Library');
    await save.click();
    await page.locator('[data-test="library-name"]', { hasText: 'Studio Library' }).waitFor({ timeout: 10_000 });
    await page.locator('orvel-toaster .toast .title', { hasText: 'Changes saved' }).waitFor();
    await page.locator('[data-test="library-files"]', { hasText: '61 files' }).waitFor();
    assert.equal((await libraryState('lib-ada')).name, 'Studio Library');
    assert.equal(await save.isDisabled(), true);

    await page.evaluate(() => { history.pushState({}, '', '/app/libraries/lib-ada/categories/All'); dispatchEvent(new PopStateEvent('popstate')); });
    await page.locator('a[data-category="Stairs"]').waitFor({ timeout: 10_000 });
    assert.equal((await page.locator('a[data-category="All"] .count').textContent()).trim(), '61');
    // The settings opened again show the saved name, not the one the page was opened with.
    await page.locator('[data-test="library-settings-link"]').click();
    await page.locator('[data-test="settings-name"]').waitFor();
    assert.equal(await page.locator('[data-test="settings-name"]').inputValue(), 'Studio Library');
  } finally {
    await app.close();
  }
});

test('the invite button is disabled with its reason where the member may not invite', async () => {
  await fakes.control('/__control/library/libraries', [
    { id: 'lib-reading', name: 'Reading Room', owner_id: 'user-0002', members: ['user-0001'], permissions: ['upload'] },
  ]);
  const app = await openAt('/app/libraries/lib-reading');
  try {
    const { page } = app;
    const invite = page.locator('[data-test="invite-button"]');
    await page.locator('[data-test="library-name"]', { hasText: 'Reading Room' }).waitFor({ timeout: 15_000 });
    await page.waitForFunction(() => document.querySelector('[data-test="invite-button"]')?.disabled === true);
    await invite.locator('..').hover();
    await page.getByText('You do not have permission to invite people to this library').waitFor({ timeout: 5_000 });

    // The own library, in the same frame: the member may invite, and the button opens the settings.
    await page.evaluate(() => { history.pushState({}, '', '/app/libraries/lib-ada/categories/All'); dispatchEvent(new PopStateEvent('popstate')); });
    await page.locator('[data-test="library-name"]', { hasText: "Ada's Library" }).waitFor({ timeout: 15_000 });
    await page.waitForFunction(() => document.querySelector('[data-test="invite-button"]')?.disabled === false);
    await invite.click();
    await page.waitForURL((u) => u.pathname === '/app/libraries/lib-ada/settings');
    await page.locator('[data-test="invitations"]').waitFor();
  } finally {
    await app.close();
  }
});
