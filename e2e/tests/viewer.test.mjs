// The 3D preview viewer in Chromium (WebGL through its software
// rasteriser): the real service, HTTP client and host channel, on a test
// page of its own (harness/viewer.ts). Archives are made here and served
// from loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import http from 'node:http';
import { deflateSync, crc32 } from 'node:zlib';
import { openApp } from '../lib/harness.mjs';
import { buildViewerHarness, JSZip } from '../lib/viewer-harness.mjs';

/** A 2 x 2 RGB PNG. */
function png() {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.from([0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0]);
  const rows = Buffer.from([0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const CUBE = [
  'o cube',
  ...[
    [-1, -1, -1],
    [1, -1, -1],
    [1, 1, -1],
    [-1, 1, -1],
    [-1, -1, 1],
    [1, -1, 1],
    [1, 1, 1],
    [-1, 1, 1],
  ].map((v) => `v ${v.join(' ')}`),
  'vt 0 0',
  'vt 1 0',
  'vt 1 1',
  'vt 0 1',
  'usemtl red',
  ...[
    [1, 4, 3, 2],
    [5, 6, 7, 8],
    [1, 2, 6, 5],
    [3, 4, 8, 7],
    [1, 5, 8, 4],
    [2, 3, 7, 6],
  ].map((f) => `f ${f.map((v, i) => `${v}/${i + 1}`).join(' ')}`),
];
/** Twelve sides of radius 2 around the cube, no caps: 30 degrees between neighbours. */
const CYLINDER = [
  'o cylinder',
  ...[-1, 1].flatMap((z) =>
    Array.from(
      { length: 12 },
      (_, i) => `v ${2 * Math.cos((i * Math.PI) / 6)} ${2 * Math.sin((i * Math.PI) / 6)} ${z}`,
    ),
  ),
  'usemtl steel',
  ...Array.from({ length: 12 }, (_, i) => {
    const [b0, b1] = [9 + i, 9 + ((i + 1) % 12)];
    return `f ${b0} ${b1} ${b1 + 12} ${b0 + 12}`;
  }),
];

let server;
let base;
const hits = new Map();
const bodies = new Map();
let harnessDir;

before(async () => {
  harnessDir = await buildViewerHarness();
  server = http.createServer((req, res) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    const body = bodies.get(req.url);
    if (!body) return res.writeHead(404).end('no such preview');
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;

  const model = new JSZip();
  model.file('export/model.obj', ['mtllib ../materials/cube.mtl', ...CUBE, ...CYLINDER].join('\n'));
  model.file(
    'materials/cube.mtl',
    [
      'newmtl red',
      'Kd 0.8 0.1 0.1',
      'map_Kd C:\\exports\\textures\\checker.png',
      // Only the archive's own files are read: this address is never asked for.
      'newmtl steel',
      'Kd 0.5 0.5 0.6',
      `map_Kd ${base}/leak.png`,
    ].join('\n'),
  );
  model.file('textures/checker.png', png());
  bodies.set(
    '/model.zip',
    await model.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }),
  );
  bodies.set(
    '/cube.zip',
    await new JSZip().file('cube.obj', CUBE.join('\n')).generateAsync({ type: 'nodebuffer' }),
  );
  bodies.set(
    '/notes.zip',
    await new JSZip().file('readme.txt', 'no model').generateAsync({ type: 'nodebuffer' }),
  );
  bodies.set('/broken.zip', Buffer.from('this is not an archive'));
  // A model among more entries than a preview may have (4096).
  const crowded = new JSZip().file('cube.obj', CUBE.join('\n'));
  for (let i = 0; i < 4096; i++) crowded.file(`empty/${i}`, '');
  bodies.set('/crowded.zip', await crowded.generateAsync({ type: 'nodebuffer' }));
  bodies.set('/leak.png', png());
});

after(async () => {
  await new Promise((r) => server.close(r));
  await rm(harnessDir, { recursive: true, force: true });
});

async function withViewer(body) {
  const app = await openApp({ dist: harnessDir });
  try {
    await app.page.waitForSelector('body[data-ready]');
    await body(app, (fn, ...args) => app.page.evaluate(fn, args));
  } finally {
    await app.close();
  }
}

const isAxis = ([x, y, z]) =>
  [x, y, z].filter((c) => Math.abs(c) === 1).length === 1 &&
  Math.abs(x) + Math.abs(y) + Math.abs(z) === 1;
/** Pointing away from the axis, but not straight out of a side (15 + k x 30 degrees). */
const isSmoothedRadial = ([x, y, z]) => {
  const k = (Math.atan2(y, x) - Math.PI / 12) / (Math.PI / 6);
  return z === 0 && Math.abs(Math.hypot(x, y) - 1) < 1e-3 && Math.abs(k - Math.round(k)) > 0.05;
};

test('a zipped OBJ loads through the host channel: smoothed, lit, textured from the archive only', async () => {
  await withViewer(async (app, run) => {
    assert.equal(
      await run(([url]) => window.harness.init(url, 'Z', true), `${base}/model.zip`),
      true,
    );
    assert.deepEqual(await run(() => window.harness.signals), [true]);
    const fetches = await app.callsOf('plugin:http|fetch');
    assert.deepEqual(
      fetches.map((c) => c.args.url),
      [`${base}/model.zip`],
    );
    assert.ok(!fetches[0].args.headers.some(([name]) => name === 'Authorization'));

    const view = await run(() => window.harness.inspect());
    assert.equal(view.canvasShown, true);
    assert.deepEqual(view.up, [0, 0, 1]);
    const [cube, cylinder] = view.meshes;
    // Right angles stay sharp: 6 faces x 4 corners, each with its face's normal.
    assert.equal(cube.name, 'cube');
    assert.deepEqual([cube.vertices, cube.indexed, cube.castShadow], [24, true, true]);
    assert.ok(cube.normals.every(isAxis), JSON.stringify(cube.normals));
    // 30-degree edges are smoothed away: 12 corners top and bottom, each with
    // one normal shared by the sides that meet there.
    assert.equal(cylinder.name, 'cylinder');
    assert.deepEqual([cylinder.vertices, cylinder.indexed], [24, true]);
    assert.ok(cylinder.normals.every(isSmoothedRadial), JSON.stringify(cylinder.normals));

    assert.deepEqual(cube.materials, [{ name: 'red', color: 'cc1a1a', map: [2, 2] }]);
    assert.deepEqual(cylinder.materials, [{ name: 'steel', color: '808099', map: null }]);
    assert.equal(hits.get('/leak.png'), undefined);

    assert.equal(view.lights.length, 1);
    const [light] = view.lights;
    assert.deepEqual(
      [light.color, light.intensity, light.position, light.castShadow, light.camera],
      ['ffffe6', 0.5, [500, 500, 500], true, [1, 2000, -300, 300, 300, -152]],
    );
    // 8192 on a GPU that can hold it; 2048 on a software rasteriser, which
    // is what headless Chromium without a GPU draws with.
    const side = /swiftshader|llvmpipe/i.test(view.rendererName)
      ? 2048
      : view.maxTextureSize >= 8192 ? 8192 : view.maxTextureSize;
    assert.deepEqual(light.mapSize, [side, side]);
    // Something was drawn over the background in the middle of the view.
    assert.notDeepEqual(view.centre, [250, 250, 250, 255]);
  });
});

test('another model replaces the first; the one shown is answered without a new fetch', async () => {
  await withViewer(async (app, run) => {
    await run(([url]) => window.harness.init(url), `${base}/model.zip`);
    const first = await run(() => window.harness.inspect());
    const before = hits.get('/cube.zip') ?? 0;
    assert.equal(
      await run(([url]) => window.harness.loadModel(url, 'Y'), `${base}/cube.zip`),
      true,
    );
    assert.equal(
      await run(([url]) => window.harness.loadModel(url, 'Y'), `${base}/cube.zip`),
      true,
    );
    assert.equal(hits.get('/cube.zip'), before + 1);

    const view = await run(() => window.harness.inspect());
    assert.deepEqual(
      view.meshes.map((m) => m.name),
      ['cube'],
    );
    assert.deepEqual(view.up, [0, 1, 0]);
    assert.equal(view.lights.length, 1);
    // The first model's two meshes went with it. (Its texture can be sent to
    // the GPU once more: three.js's shared shadow-depth material keeps the last
    // map it drew; it goes with the renderer, see the destroy test.)
    assert.deepEqual([first.memory.geometries, view.memory.geometries], [2, 1]);
    assert.ok(view.memory.textures <= first.memory.textures);
  });
});

test('a failed fetch, a broken archive, one without a model and one of too many entries give false', async () => {
  await withViewer(async (app, run) => {
    assert.equal(await run(([url]) => window.harness.init(url), `${base}/missing.zip`), false);
    assert.deepEqual(await run(([url]) => window.harness.loadModel(url), `${base}/missing.zip`), {
      error: 404,
    });
    assert.equal(hits.get('/missing.zip'), 2); // a failure is not remembered as loaded
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/broken.zip`), false);
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/notes.zip`), false);
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/crowded.zip`), false);
    assert.deepEqual(await run(() => window.harness.signals), [false, false, false, false, false]);
    // The viewer is still usable.
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/cube.zip`), true);
  });
});

test('a lost WebGL context reports not loaded, and the model loads again once it is back', async () => {
  await withViewer(async (app, run) => {
    await run(([url]) => window.harness.init(url), `${base}/cube.zip`);
    await run(() => window.harness.context('lose'));
    assert.deepEqual(await run(() => window.harness.signals), [true, false]);

    const before = hits.get('/cube.zip');
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/cube.zip`), false);
    assert.equal(hits.get('/cube.zip'), before + 1);

    await run(() => window.harness.context('restore'));
    assert.equal(await run(([url]) => window.harness.loadModel(url), `${base}/cube.zip`), true);
    const view = await run(() => window.harness.inspect());
    assert.notDeepEqual(view.centre, [250, 250, 250, 255]);
  });
});

test('destroy frees geometries, textures and the context and removes the canvas', async () => {
  await withViewer(async (app, run) => {
    await run(([url]) => window.harness.init(url), `${base}/model.zip`);
    const loaded = await run(() => window.harness.inspect());
    assert.ok(
      loaded.memory.geometries >= 2 && loaded.memory.textures >= 1,
      JSON.stringify(loaded.memory),
    );

    await run(() => window.harness.destroy());
    const gone = await run(() => window.harness.inspect());
    assert.equal(gone.canvasShown, false);
    assert.equal(await run(() => document.querySelectorAll('canvas').length), 0);
    assert.deepEqual([gone.memory.geometries, gone.memory.textures], [0, 0]);
    assert.equal(gone.contextLost, true);
    assert.deepEqual(await run(([url]) => window.harness.loadModel(url), `${base}/cube.zip`), {
      error: 'Viewer not initialized',
    });
  });
});
