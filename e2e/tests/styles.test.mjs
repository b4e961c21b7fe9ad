import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startFakeServices, configText } from '../lib/harness.mjs';

let fakes;
let app;
const requested = [];

// One page for all checks: the sign-in page (no token), with a probe of the
// design system's pieces added to it.
before(async () => {
  fakes = await startFakeServices();
  app = await openApp({
    answers: {
      get_app_config: { value: configText(fakes.url) },
      get_token: { error: 'no token' },
      show_app: { value: null },
    },
  });
  app.page.on('request', (r) => requested.push(r.url()));
  await app.page.locator('app-login').waitFor();
  await app.page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      `<div id="probe">
         <h2 class="orvel-heading-s">Heading</h2>
         <p class="orvel-body-m">Body text</p>
         <i class="iconoir-check"></i>
         <button class="orvel-button">Primary</button>
         <button class="orvel-button secondary unlayered">Secondary</button>
         <p class="in-layer">margin</p>
         <input class="orvel-input" value="select these words" />
         <textarea class="orvel-input">and these</textarea>
         <div contenteditable="true">editable text</div>
       </div>
       <style>
         .unlayered { background-color: rgb(1, 2, 3); }
         @layer orvel-styles { .in-layer { margin: 7px; } }
       </style>`,
    );
  });
});

after(async () => {
  await app?.close();
  await fakes?.close();
});

test('fonts, icons and styles come from the application itself, and both fonts load', async () => {
  const fonts = await app.page.evaluate(async () => {
    await document.fonts.ready;
    const load = async (spec) => (await document.fonts.load(spec, 'Aa')).map((f) => f.status);
    return {
      inter: await load('400 16px Inter'),
      grotesk: await load('500 24px "Familjen Grotesk"'),
      interUsed: document.fonts.check('16px Inter'),
    };
  });
  assert.ok(fonts.inter.length > 0 && fonts.inter.every((s) => s === 'loaded'), JSON.stringify(fonts));
  assert.ok(fonts.grotesk.length > 0 && fonts.grotesk.every((s) => s === 'loaded'), JSON.stringify(fonts));

  const origin = new URL(app.page.url()).origin;
  const timed = await app.page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
  const all = [...new Set([...timed, ...requested])].filter((u) => /^https?:/.test(u));
  assert.deepEqual(all.filter((u) => new URL(u).origin !== origin), []);
  // The font files themselves were fetched, from /media/.
  assert.ok(all.some((u) => /\/media\/inter-latin-400-normal-[^/]*\.woff2$/.test(u)), all.join('\n'));
  assert.ok(all.some((u) => /\/media\/familjen-grotesk-latin-500-normal-[^/]*\.woff2$/.test(u)), all.join('\n'));

  // The flag font the root frame installs on systems without flag emoji.
  const flag = await app.page.evaluate(async () => {
    const r = await fetch('/media/TwemojiCountryFlags.woff2');
    return { status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
  });
  assert.equal(flag.status, 200);
  assert.equal(flag.type, 'font/woff2');
  assert.ok(flag.size > 10_000);
});

test('an Iconoir class draws its icon through a mask', async () => {
  const icon = await app.page.evaluate(() => {
    const before = getComputedStyle(document.querySelector('#probe .iconoir-check'), '::before');
    return {
      mask: before.maskImage || before.webkitMaskImage,
      width: parseFloat(before.width),
      content: before.content,
    };
  });
  assert.match(icon.mask, /^url\("data:image\/svg\+xml/);
  assert.ok(icon.width > 0);
  assert.notEqual(icon.content, 'none');
});

test('the layers: a plain orvel-button is primary, unlayered rules win over the design system, which wins over the reset', async () => {
  const styles = await app.page.evaluate(() => {
    const s = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      primary: s('#probe .orvel-button:not(.secondary)').backgroundColor,
      unlayered: s('#probe .unlayered').backgroundColor,
      layerMargin: s('#probe .in-layer').marginTop,
      body: [s('html').backgroundColor, s('body').backgroundColor, s('body').overflow],
      bodyFont: s('#probe .orvel-body-m').fontFamily,
      headingFont: s('#probe .orvel-heading-s').fontFamily,
    };
  });
  assert.equal(styles.primary, 'rgb(50, 119, 92)');
  assert.equal(styles.unlayered, 'rgb(1, 2, 3)');
  assert.equal(styles.layerMargin, '7px');
  assert.deepEqual(styles.body, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'hidden']);
  assert.match(styles.bodyFont, /Inter/);
  assert.match(styles.headingFont, /Familjen Grotesk/);
});

test('text in fields can be selected with the mouse; page text cannot', async () => {
  const input = app.page.locator('#probe input');
  await input.dblclick({ position: { x: 20, y: 20 } });
  const selected = await input.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd));
  assert.equal(selected, 'select');

  const selectable = await app.page.evaluate(() => {
    const us = (sel) => {
      const s = getComputedStyle(document.querySelector(sel));
      return s.userSelect || s.webkitUserSelect;
    };
    return { textarea: us('#probe textarea'), editable: us('#probe [contenteditable]'), text: us('#probe p') };
  });
  assert.deepEqual(selectable, { textarea: 'text', editable: 'text', text: 'none' });
});
