import { readFileSync } from 'node:fs';
import {
  INVALID_CATALOG_KEY,
  TypeCatalogFormatError,
  catalogParameterName,
  decodeCatalogBytes,
  parseCsvToTypeCatalog,
} from './type-catalog';

const fixture = (name: string) =>
  new Uint8Array(readFileSync(`../tests/fakes/fixtures/discover/catalogs/${name}`));

const PARAMETERS = ['Width##LENGTH##MILLIMETERS', 'Height##LENGTH##MILLIMETERS', 'Finish##OTHER##'];

describe('type catalogs', () => {
  it('decodes every encoding families come with to the same catalog', async () => {
    for (const name of ['utf16le-bom.txt', 'utf16le.txt', 'utf8-bom.txt', 'windows-1252.txt']) {
      const catalog = await parseCsvToTypeCatalog(await decodeCatalogBytes(fixture(name)));
      expect(catalog.parameters, name).toEqual(PARAMETERS);
      expect(catalog.types, name).toEqual([
        {
          name: 'Dør 900 x 2100',
          values: {
            [PARAMETERS[0]]: '900',
            [PARAMETERS[1]]: '2100',
            [PARAMETERS[2]]: 'Eiche geölt',
          },
        },
        {
          name: 'Dør 1000 x 2100',
          values: {
            [PARAMETERS[0]]: '1000',
            [PARAMETERS[1]]: '2100',
            [PARAMETERS[2]]: 'Weiß, matt',
          },
        },
        {
          name: 'Tür 1200 x 2400',
          values: { [PARAMETERS[0]]: '1200', [PARAMETERS[1]]: '2400', [PARAMETERS[2]]: 'Grå' },
        },
      ]);
    }
  });

  it("decodes big-endian UTF-16 with its mark, and fails with the decoder's error for an encoding it lacks", async () => {
    const be = new Uint8Array([0xfe, 0xff, 0x00, 0x41, 0x00, 0x2c, 0x00, 0xe5]);
    expect(await decodeCatalogBytes(be)).toBe('A,å');
    // UTF-32 with its mark: detected, but no decoder exists for it.
    const utf32 = new Uint8Array([0xff, 0xfe, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00]);
    await expect(decodeCatalogBytes(utf32)).rejects.toThrow(/utf-32/i);
  });

  it('decodes a catalog of several slices whole, with characters cut at the slice edges', async () => {
    // UTF-16LE with its mark: "😀" (a surrogate pair, 4 bytes) and "å" land on
    // every byte offset around the 1 MiB edges.
    const unit = ',Wå😀\r\n';
    const text = unit.repeat(Math.ceil((3 * 1024 * 1024) / (unit.length * 2)) + 1);
    const bytes = new Uint8Array(2 + text.length * 2);
    bytes.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) {
      bytes[2 + 2 * i] = text.charCodeAt(i) & 0xff;
      bytes[3 + 2 * i] = text.charCodeAt(i) >> 8;
    }
    let ticks = 0;
    const timer = setInterval(() => ticks++, 0);
    const decoded = await decodeCatalogBytes(bytes);
    clearInterval(timer);
    expect(decoded === text).toBe(true);
    expect(ticks).toBeGreaterThan(0);
  });

  it('fails the whole catalog on a row without a type name', async () => {
    const text = await decodeCatalogBytes(fixture('missing-typename.txt'));
    const failure = await parseCsvToTypeCatalog(text).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeCatalogFormatError);
    expect((failure as Error).message).toBe(INVALID_CATALOG_KEY);
    await expect(parseCsvToTypeCatalog(',W\r\n   ,1\r\n')).rejects.toBeInstanceOf(
      TypeCatalogFormatError,
    );
  });

  it('detects the delimiter, trims headers, and parses a large catalog in slices', async () => {
    const semicolons = await parseCsvToTypeCatalog(';  Width##LENGTH##MM ;Depth\nA;1;2\n');
    expect(semicolons).toEqual({
      parameters: ['Width##LENGTH##MM', 'Depth'],
      types: [{ name: 'A', values: { 'Width##LENGTH##MM': '1', Depth: '2' } }],
    });

    const rows: string[] = [];
    for (let i = 0; rows.length * 40 < 20_000_000; i++) rows.push(`Type ${i},${i},"a, ""b""\nc"`);
    let ticks = 0;
    const timer = setInterval(() => ticks++, 0);
    const catalog = await parseCsvToTypeCatalog(`,W,Note\r\n${rows.join('\r\n')}\r\n`);
    clearInterval(timer);
    expect(catalog.types.length).toBe(rows.length);
    expect(catalog.types.at(-1)).toEqual({
      name: `Type ${rows.length - 1}`,
      values: { W: String(rows.length - 1), Note: 'a, "b"\nc' },
    });
    // The page's event loop ran between slices (more than once per 20 MB).
    expect(ticks).toBeGreaterThan(10);
    // 20 MB takes seconds on a busy machine; the default limit is 5 s.
  }, 60_000);

  it('names a parameter by the text before its first "##"', () => {
    expect(['Width##LENGTH##MM', 'Plain', '##x', ''].map(catalogParameterName)).toEqual([
      'Width',
      'Plain',
      '',
      '',
    ]);
  });
});
