import { readFileSync } from 'node:fs';
import { constants, deflateRawSync } from 'node:zlib';
import { Mesh } from 'three';
import { MAX_ZIP_ENTRIES, readZipModel } from './zip-model';

const MiB = 1024 * 1024;
const text = (s: string) => new TextEncoder().encode(s);

interface Entry {
  name: string;
  data: Uint8Array;
  deflated?: boolean;
  /** The inflated size the archive states; the data's own length by default. */
  states?: number;
}

/** A zip archive written field by field, so that it can state what it likes. */
function zipOf(entries: Entry[]): Blob {
  const parts: Uint8Array[] = [];
  const directory: Uint8Array[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = text(entry.name);
    const method = entry.deflated ? 8 : 0;
    const states = entry.states ?? entry.data.length;
    const local = new Uint8Array(30 + name.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(4, 20, true);
    l.setUint16(8, method, true);
    l.setUint32(18, entry.data.length, true);
    l.setUint32(22, states, true);
    l.setUint16(26, name.length, true);
    local.set(name, 30);
    const central = new Uint8Array(46 + name.length);
    const c = new DataView(central.buffer);
    c.setUint32(0, 0x02014b50, true);
    c.setUint16(4, 20, true);
    c.setUint16(6, 20, true);
    c.setUint16(10, method, true);
    c.setUint32(20, entry.data.length, true);
    c.setUint32(24, states, true);
    c.setUint16(28, name.length, true);
    c.setUint32(42, offset, true);
    central.set(name, 46);
    parts.push(local, entry.data);
    directory.push(central);
    offset += local.length + entry.data.length;
  }
  const end = new Uint8Array(22);
  const e = new DataView(end.buffer);
  e.setUint32(0, 0x06054b50, true);
  e.setUint16(8, entries.length, true);
  e.setUint16(10, entries.length, true);
  e.setUint32(
    12,
    directory.reduce((n, d) => n + d.length, 0),
    true,
  );
  e.setUint32(16, offset, true);
  return new Blob([...parts, ...directory, end] as Uint8Array<ArrayBuffer>[]);
}

/**
 * `mib` MiB of zero bytes, deflated: about 1 KiB a MiB. Each MiB is one
 * flushed, self-contained run of blocks, so copies of it follow each other
 * and a final empty block ends the stream.
 */
function deflatedZeros(mib: number): Uint8Array {
  const one = deflateRawSync(new Uint8Array(MiB), {
    level: 9,
    finishFlush: constants.Z_SYNC_FLUSH,
  });
  const out = new Uint8Array(one.length * mib + 2);
  for (let i = 0; i < mib; i++) out.set(one, i * one.length);
  out.set([0x03, 0x00], one.length * mib);
  return out;
}

const CUBE_OBJ = `mtllib cube.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
usemtl grey
f 1 2 3
f 1 3 4
`;
const CUBE_MTL = 'newmtl grey\nKd 0.5 0.5 0.5\n';

describe('readZipModel', () => {
  it('reads a model a zip tool wrote, and one at the limits', async () => {
    const fixture = readFileSync('../tests/fakes/fixtures/discover/cube-obj.zip');
    const shipped = await readZipModel(new Blob([fixture]));
    let meshes = 0;
    shipped.traverse((o) => void (meshes += (o as Mesh).isMesh ? 1 : 0));
    expect(meshes).toBeGreaterThan(0);

    // Within the limits: a deflated OBJ next to a few MiB the preview does
    // not use, and as many entries as are allowed.
    const spare = Array.from({ length: MAX_ZIP_ENTRIES - 3 }, (_, i) => ({
      name: `spare/${i}.txt`,
      data: new Uint8Array(0),
    }));
    const model = await readZipModel(
      zipOf([
        {
          name: 'cube.obj',
          data: deflateRawSync(text(CUBE_OBJ)),
          deflated: true,
          states: CUBE_OBJ.length,
        },
        { name: 'cube.mtl', data: text(CUBE_MTL) },
        { name: 'notes.bin', data: deflatedZeros(8), deflated: true, states: 8 * MiB },
        ...spare,
      ]),
    );
    expect(model.children.length).toBe(1);
  });

  it.each([
    [
      'states more than it may inflate to',
      [{ name: 'cube.obj', data: deflatedZeros(300), deflated: true, states: 300 * MiB }],
      /states 314572800 bytes inflated, more than 268435456/,
    ],
    [
      'states its files together inflate to more',
      [
        { name: 'cube.obj', data: text(CUBE_OBJ) },
        ...[1, 2, 3].map((i) => ({
          name: `${i}.png`,
          data: deflatedZeros(100),
          deflated: true,
          states: 100 * MiB,
        })),
      ],
      /more than 268435456/,
    ],
    [
      'inflates past the size it states (a zip bomb that lies)',
      [{ name: 'cube.obj', data: deflatedZeros(300), deflated: true, states: 1000 }],
      /cube.obj inflates past the 1000 bytes it states/,
    ],
    [
      'has more entries than allowed',
      [
        { name: 'cube.obj', data: text(CUBE_OBJ) },
        ...Array.from({ length: MAX_ZIP_ENTRIES }, (_, i) => ({
          name: `${i}`,
          data: new Uint8Array(0),
        })),
      ],
      /more than 4096 entries/,
    ],
  ])('refuses an archive that %s', async (_, entries, error) => {
    await expect(readZipModel(zipOf(entries))).rejects.toThrow(error);
  });
});
