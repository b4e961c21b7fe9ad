import { FileSizePipe } from './file-size.pipe';
import { FilterPipe, filterItems } from './filter.pipe';

describe('filterItems', () => {
  const places = [
    { name: 'Öl Lamp', maker: 'Nord' },
    { name: 'Oak Table', maker: 'Björk' },
    { name: 'Chair', maker: 'Aalto' },
    { name: 'Crème Sofa', maker: null },
  ];
  const names = (list: { name: string }[]) => list.map((p) => p.name);

  it.each([
    ['o', ['Öl Lamp', 'Oak Table', 'Crème Sofa'], 'marks are removed from the item'],
    ['ö', ['Öl Lamp'], 'a term with a mark keeps only that letter'],
    ['Ö', ['Öl Lamp'], 'the term is lower-cased'],
    ['creme', ['Crème Sofa'], 'accents as well as umlauts'],
    ['  chair ', ['Chair'], 'the term is trimmed'],
    ['   ', ['Öl Lamp', 'Oak Table', 'Chair', 'Crème Sofa'], 'spaces only keep every item'],
    ['', ['Öl Lamp', 'Oak Table', 'Chair', 'Crème Sofa'], 'an empty term keeps every item'],
    ['xyz', [], 'nothing matches'],
  ])('name contains %j -> %j (%s)', (term, expected) => {
    expect(names(filterItems(places, term, 'name'))).toEqual(expected);
  });

  it('keeps an item when any named field matches, and reads missing fields as empty', () => {
    expect(names(filterItems(places, 'bjo', 'name', 'maker'))).toEqual(['Oak Table']);
    expect(names(filterItems(places, 'null', 'maker'))).toEqual([]);
  });

  it('compares the items themselves when no field is named', () => {
    expect(filterItems(['Zürich', 'Bern', 'Basel'], 'zu')).toEqual(['Zürich']);
    expect(filterItems([1, 12, 3], '1')).toEqual([1, 12]);
  });

  it('hands an empty or missing list back as it is', () => {
    const empty: string[] = [];
    expect(filterItems(empty, 'a')).toBe(empty);
    expect(filterItems(null, 'a')).toBeNull();
    expect(filterItems(places, '')).toBe(places);
  });

  it('is what the filter pipe does', () => {
    expect(new FilterPipe().transform(places, 'SOFA', 'name')).toEqual([places[3]]);
  });
});

describe('FileSizePipe', () => {
  const pipe = new FileSizePipe();

  it.each([
    [0, 2, '0 B'],
    [1, 2, '1 B'],
    [1023, 2, '1023 B'],
    [1024, 2, '1 kB'],
    [1536, 2, '2 kB'],
    [5 * 1024 ** 2 + 300_000, 2, '5 MB'],
    [1024 ** 3 - 1, 2, '1024 MB'],
    [1073741824, 2, '1.00 GB'],
    [1.5 * 1024 ** 3, 1, '1.5 GB'],
    [3 * 1024 ** 4, 0, '3 TB'],
    [1024 ** 5 - 1, 2, '1024.00 TB'],
    [2 * 1024 ** 8, 2, '2.00 YB'],
    [5000 * 1024 ** 8, 2, '5000.00 YB'],
  ])('%d bytes with %d digits -> %s', (bytes, digits, text) => {
    expect(pipe.transform(bytes, digits)).toBe(text);
  });

  it('defaults to two decimals from GB on', () => {
    expect(pipe.transform(2.346 * 1024 ** 3)).toBe('2.35 GB');
  });

  it('gives null for null and undefined', () => {
    expect(pipe.transform(null)).toBeNull();
    expect(pipe.transform(undefined)).toBeNull();
  });

  it.each([['12'], [{}], [NaN], [Infinity], [-1]])('refuses %j', (value) => {
    expect(() => pipe.transform(value as number)).toThrow('Invalid pipe argument for fileSize');
  });
});
