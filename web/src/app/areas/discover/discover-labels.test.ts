import { DiscoverCategoriesByCode } from './discover-categories';
import { OrderByPipe, fileTypeFilterLabel, resultsHeading } from './discover-labels';

describe('Discover labels', () => {
  const doors = DiscoverCategoriesByCode.get('doors')!;

  it('picks the results heading by what the search holds', () => {
    expect(resultsHeading('oak', doors)).toEqual({
      key: 'discover-search.result-title-search-and-category',
      params: { searchTerm: 'oak', category: 'Doors' },
    });
    expect(resultsHeading('oak', null)?.key).toBe('discover-search.result-title-search-term');
    expect(resultsHeading('', doors)?.params).toEqual({ category: 'Doors' });
    expect(resultsHeading('', null)).toBeNull();
  });

  it('labels the file-type filter by how many types are chosen', () => {
    const available = [
      { id: 'r', name: 'Revit', numberOfProducts: 1 },
      { id: 'a', name: 'AutoCAD', numberOfProducts: 1 },
    ];
    expect(fileTypeFilterLabel([], available)).toEqual({
      key: 'discover-search.filter.file-types',
    });
    expect(fileTypeFilterLabel(['r'], available)).toEqual({ name: 'Revit', more: 0 });
    expect(fileTypeFilterLabel(['a', 'r', 'x'], available)).toEqual({ name: 'AutoCAD', more: 2 });
  });

  it('the orderBy pipe sorts a copy and takes no list as empty', () => {
    const pipe = new OrderByPipe();
    expect(pipe.transform([{ n: 'b' }, { n: 'A' }], 'n').map((x) => x.n)).toEqual(['A', 'b']);
    expect(pipe.transform(null, 'n')).toEqual([]);
  });
});
