import { convertToParamMap } from '@angular/router';
import { DiscoverCategoriesByCode } from './discover-categories';
import { DiscoverSearchState } from './discover.models';
import {
  allSubCategories,
  buildSearchQuery,
  mergeFileTypeFacet,
  mergeSubCategoryFacet,
  orderBy,
  parseSearchState,
  renewsSearchId,
  searchParamsOf,
} from './search-query';

const doors = DiscoverCategoriesByCode.get('doors')!;
const state = (over: Partial<DiscoverSearchState> = {}): DiscoverSearchState => ({
  searchTerm: '',
  category: null,
  subCategory: null,
  fileTypes: [],
  ...over,
});

describe('search query', () => {
  it('reads the address; an unknown category counts as none; file types one or many', () => {
    const cases: [Record<string, string | string[]>, DiscoverSearchState][] = [
      [{}, state()],
      [{ searchTerm: 'oak', category: 'doors' }, state({ searchTerm: 'oak', category: doors })],
      [{ category: 'not-a-code', subCategory: 'x' }, state({ subCategory: 'x' })],
      [{ fileTypeIds: 'a' }, state({ fileTypes: ['a'] })],
      [{ fileTypeIds: ['a', 'b'] }, state({ fileTypes: ['a', 'b'] })],
    ];
    for (const [params, want] of cases) {
      expect(parseSearchState(convertToParamMap(params))).toEqual(want);
    }
  });

  it('builds the query in the marketplace order, the location always first ("null" when none)', () => {
    const cases: [Parameters<typeof buildSearchQuery>[0], string | null, string][] = [
      [{}, null, 'projectLocationCountryIsoCode=null'],
      [{ searchTerm: '' }, 'se', 'projectLocationCountryIsoCode=SE'],
      [
        {
          pageSize: 48,
          page: 2,
          subCategory: 'interior-doors',
          category: 'doors',
          fileTypes: ['t1', 't2'],
          searchTerm: 'oak & ash',
        },
        'DK',
        'projectLocationCountryIsoCode=DK&fullText=oak+%26+ash&fileType.uniqueidentifiers=t1' +
          '&fileType.uniqueidentifiers=t2&category.codes=interior-doors&pageSize=48&page=2',
      ],
      [
        { category: 'doors', pageSize: 8 },
        null,
        'projectLocationCountryIsoCode=null&category.codes=doors&pageSize=8',
      ],
    ];
    for (const [params, location, want] of cases) {
      expect(buildSearchQuery(params, location).toString()).toBe(want);
    }
    expect(
      searchParamsOf(state({ searchTerm: 'a', category: doors, fileTypes: ['t'] }), {
        pageSize: 48,
      }),
    ).toEqual({
      searchTerm: 'a',
      fileTypes: ['t'],
      category: 'doors',
      pageSize: 48,
    });
  });

  it('renews the search id on a new term or category only, never for the first state', () => {
    const base = state({ searchTerm: 'oak', category: doors });
    const cases: [DiscoverSearchState | null, DiscoverSearchState, boolean][] = [
      [null, base, false],
      [base, { ...base, fileTypes: ['t'] }, false],
      [base, { ...base, subCategory: 'interior-doors' }, false],
      [base, { ...base, searchTerm: 'ash' }, true],
      [base, { ...base, category: null }, true],
      [base, { ...base, category: DiscoverCategoriesByCode.get('windows')! }, true],
    ];
    for (const [previous, next, renews] of cases) {
      expect(renewsSearchId(previous, next)).toBe(renews);
    }
  });

  it('keeps a selected file type the search no longer returns, with a count of 0, sorted by name', () => {
    const complete = [
      { id: 'r', name: 'Revit', numberOfProducts: 90 },
      { id: 'a', name: 'AutoCAD', numberOfProducts: 40 },
      { id: 's', name: 'SketchUp', numberOfProducts: 10 },
    ];
    const current = [{ id: 'r', name: 'Revit', numberOfProducts: 3 }];
    expect(mergeFileTypeFacet(current, complete, ['s', 'r', 'gone'])).toEqual([
      { id: 'r', name: 'Revit', numberOfProducts: 3 },
      { id: 's', name: 'SketchUp', numberOfProducts: 0 },
    ]);
    expect(mergeFileTypeFacet(current, complete, [])).toEqual(current);
  });

  it('sub-categories: received order, or with a missing selection added at 0 and sorted by name', () => {
    const everything = allSubCategories([
      {
        code: 'doors',
        children: [
          { code: 'z-doors', name: 'Zinc', numberOfProducts: 4 },
          { code: 'b', name: 'Bronze', numberOfProducts: 2 },
        ],
      },
      { code: 'walls', children: null },
    ]);
    const received = [
      {
        code: 'doors',
        children: [
          { code: 'z-doors', name: 'Zinc', numberOfProducts: 1 },
          { code: 'm', name: 'Maple', numberOfProducts: 1 },
        ],
      },
    ];
    expect(mergeSubCategoryFacet(received, everything, null).map((c) => c.id)).toEqual([
      'z-doors',
      'm',
    ]);
    expect(mergeSubCategoryFacet(received, everything, 'm').map((c) => c.id)).toEqual([
      'z-doors',
      'm',
    ]);
    expect(mergeSubCategoryFacet(received, everything, 'b')).toEqual([
      { id: 'b', name: 'Bronze', numberOfProducts: 0 },
      { id: 'm', name: 'Maple', numberOfProducts: 1 },
      { id: 'z-doors', name: 'Zinc', numberOfProducts: 1 },
    ]);
    expect(mergeSubCategoryFacet([], everything, null)).toEqual([]);
  });

  it('orderBy: "descending" (the default) is A to Z ignoring case and accents, digits numerically', () => {
    const list = [
      { n: { name: 'item 10' } },
      { n: { name: 'Élan' } },
      { n: { name: 'item 9' } },
      { n: { name: 'alpha' } },
      { n: {} },
    ];
    const names = (l: typeof list) => l.map((x) => (x.n as { name?: string }).name);
    expect(names(orderBy(list, 'n.name'))).toEqual([
      'alpha',
      'Élan',
      'item 9',
      'item 10',
      undefined,
    ]);
    expect(names(orderBy(list, 'n.name', 'ascending'))).toEqual([
      undefined,
      'item 10',
      'item 9',
      'Élan',
      'alpha',
    ]);
    expect(orderBy([{ v: 3 }, { v: 1 }, { v: 2 }], 'v').map((x) => x.v)).toEqual([1, 2, 3]);
    expect(names(list)[0]).toBe('item 10'); // a copy is sorted
  });
});
