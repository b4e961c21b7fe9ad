import { InstanceItem } from '../project.models';
import { INITIAL_INSTANCE_SORT, InstanceSort, nextSort, sortInstances } from './instance-sort';

const rows: InstanceItem[] = [
  { id: '1', name: 'beam', floor: 'Level 2', carbon: 300, carbonGFA: 3, amount: 1, unit: 'pcs' },
  { id: '2', name: 'Beam', floor: null, carbon: 100, carbonGFA: 1, amount: 1, unit: 'pcs' },
  { id: '3', name: 'Äxel', floor: 'Level 1', carbon: 200, carbonGFA: 2, amount: 1, unit: 'pcs' },
  { id: '4', name: 'column', floor: 'Level 1', carbon: NaN, carbonGFA: 2, amount: 1, unit: 'pcs' },
];
const ids = (sort: InstanceSort) => sortInstances(rows, sort).map((r) => r.id);

describe('sorting the elements table', () => {
  it('starts by carbon per m², highest first, and turns or moves with each press', () => {
    expect(INITIAL_INSTANCE_SORT).toEqual({ column: 'carbonGFA', direction: 'desc' });
    let sort = nextSort(INITIAL_INSTANCE_SORT, 'carbonGFA');
    expect(sort).toEqual({ column: 'carbonGFA', direction: 'asc' });
    sort = nextSort(sort, 'carbonGFA');
    expect(sort).toEqual({ column: 'carbonGFA', direction: 'desc' });
    sort = nextSort(sort, 'name');
    expect(sort).toEqual({ column: 'name', direction: 'desc' });
    // An ascending column pressed again goes back to descending.
    expect(nextSort({ column: 'floor', direction: 'asc' }, 'floor')).toEqual({
      column: 'floor',
      direction: 'desc',
    });
  });

  it.each<[InstanceSort, string[]]>([
    [{ column: 'carbonGFA', direction: 'desc' }, ['1', '3', '4', '2']], // ties keep their order
    [{ column: 'carbonGFA', direction: 'asc' }, ['2', '3', '4', '1']],
    // by character codes: upper case before lower case, "Ä" after both
    [{ column: 'name', direction: 'asc' }, ['2', '1', '4', '3']],
    [{ column: 'floor', direction: 'asc' }, ['2', '3', '4', '1']], // a missing floor is the least
    [{ column: 'carbon', direction: 'desc' }, ['1', '3', '2', '4']], // a missing figure is the least
  ])('%j gives %j', (sort, expected) => {
    expect(ids(sort)).toEqual(expected);
  });
});
