import { DEFAULT_SORT, SORT_CHOICES, choiceForSort, sortForChoice } from './sort-choices';

describe('sort choices', () => {
  it.each([
    ['name-ascending', 'ASC', 'Name'],
    ['name-descending', 'DESC', 'Name'],
    ['created-ascending', 'ASC', 'Created'],
    ['created-descending', 'DESC', 'Created'],
    ['size-ascending', 'ASC', 'Size'],
    ['size-descending', 'DESC', 'Size'],
    ['size-sideways', 'ASC', 'Name'],
    ['', 'ASC', 'Name'],
    [null, 'ASC', 'Name'],
    ['NAME-DESCENDING', 'ASC', 'Name'],
  ])('%s -> %s %s', (id, order, field) => {
    expect(sortForChoice(id)).toEqual({ order, field });
  });

  it('offers six distinct sorts, the default first, each labelled by its id, and finds each back', () => {
    expect(SORT_CHOICES[0].sort).toEqual(DEFAULT_SORT);
    const keys = new Set(SORT_CHOICES.map((c) => `${c.sort.order} ${c.sort.field}`));
    expect(keys.size).toBe(6);
    for (const c of SORT_CHOICES) {
      expect(c.label).toBe(`sort-files.item-title.${c.id}`);
      expect(choiceForSort({ ...c.sort }).id).toBe(c.id);
    }
  });
});
