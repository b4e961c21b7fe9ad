import { COUNTRY_CODES, countries } from './countries';

describe('countries', () => {
  it('holds the 249 distinct two-letter codes, named in English and sorted by name', () => {
    expect(COUNTRY_CODES.length).toBe(249);
    expect(new Set(COUNTRY_CODES).size).toBe(249);
    expect(COUNTRY_CODES.every((c) => /^[A-Z]{2}$/.test(c))).toBe(true);

    const list = countries();
    expect(list.find((c) => c.code === 'DE')?.name).toBe('Germany');
    const names = list.map((c) => c.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, 'en')));
  });
});
