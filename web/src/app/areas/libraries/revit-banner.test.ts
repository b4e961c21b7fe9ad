import enTable from '../../../../public/assets/i18n/en.json';
import {
  BannerState,
  bannerState,
  bannerTexts,
  revitStatus,
  showsStartBanner,
  versionToLaunch,
} from './revit-banner';

describe('start banner', () => {
  it.each<[boolean, boolean, BannerState]>([
    [true, false, 'connected'],
    [true, true, 'connected'],
    [false, true, 'revit-loading'],
    [false, false, 'no-revit'],
  ])('instance %s, starting %s -> %s, with texts in the table', (instance, starting, state) => {
    expect(bannerState(instance, starting)).toBe(state);
    const texts = bannerTexts(state);
    const table = enTable as Record<string, string>;
    expect(table[texts.title]).toBeTruthy();
    expect(table[texts.body]).toBeTruthy();
  });

  it.each<[number[], number | null]>([
    [[], null],
    [[2024], 2024],
    [[2023, 2025, 2024], 2025],
  ])('installed %j launches %s', (installed, version) => {
    expect(versionToLaunch(installed)).toBe(version);
  });

  it('status colours and texts', () => {
    expect(revitStatus(true)).toEqual({ color: '#1FC16B', label: 'revit-connected' });
    expect(revitStatus(false)).toEqual({ color: '#DF1C41', label: 'revit-not-connected' });
  });

  it.each<[string | null, number, boolean]>([
    [null, 0, true],
    [null, 1, true],
    [null, 2, false],
    ['Doors', 0, false],
  ])('category %s with %i recent uploads: banner %s', (category, recent, shown) => {
    expect(showsStartBanner(category, recent)).toBe(shown);
  });
});
