import { LibrarySort } from './library.models';

export interface SortChoice {
  id: string;
  sort: LibrarySort;
  /** Translation key of the dropdown item. */
  label: string;
}

export const DEFAULT_SORT: LibrarySort = { order: 'ASC', field: 'Name' };

const choice = (id: string, sort: LibrarySort): SortChoice => ({
  id,
  sort,
  label: `sort-files.item-title.${id}`,
});

/** The dropdown's choices; the first one is the default. */
export const SORT_CHOICES: readonly SortChoice[] = [
  choice('name-ascending', DEFAULT_SORT),
  choice('name-descending', { order: 'DESC', field: 'Name' }),
  choice('created-ascending', { order: 'ASC', field: 'Created' }),
  choice('created-descending', { order: 'DESC', field: 'Created' }),
  choice('size-ascending', { order: 'ASC', field: 'Size' }),
  choice('size-descending', { order: 'DESC', field: 'Size' }),
];

/** The sort of a choice id; any id not offered gives the default. */
export function sortForChoice(id: string | null | undefined): LibrarySort {
  return SORT_CHOICES.find((c) => c.id === id)?.sort ?? DEFAULT_SORT;
}

/** The choice showing a sort (the default's when the sort is none of them). */
export function choiceForSort(sort: LibrarySort): SortChoice {
  return (
    SORT_CHOICES.find((c) => c.sort.order === sort.order && c.sort.field === sort.field) ??
    SORT_CHOICES[0]
  );
}

export function sameSort(a: LibrarySort, b: LibrarySort): boolean {
  return a.order === b.order && a.field === b.field;
}
