// How the elements table sorts: like the breakdown table, it starts as the
// list arrives (by carbon per m², highest first); pressing the column that is
// sorted descending turns it ascending, any other press sorts the pressed
// column descending.
import { InstanceItem } from '../project.models';

export type InstanceColumn = 'name' | 'floor' | 'carbonGFA' | 'carbon';

export interface InstanceSort {
  column: InstanceColumn;
  direction: 'asc' | 'desc';
}

export const INITIAL_INSTANCE_SORT: InstanceSort = { column: 'carbonGFA', direction: 'desc' };

/** The sort after a press on `column`. */
export function nextSort(current: InstanceSort, column: InstanceColumn): InstanceSort {
  return current.column === column && current.direction === 'desc'
    ? { column, direction: 'asc' }
    : { column, direction: 'desc' };
}

const TEXT_COLUMNS: ReadonlySet<InstanceColumn> = new Set(['name', 'floor']);

/** Texts compare by character codes (no locale rules); a missing text or number counts as the least. */
function compare(a: InstanceItem, b: InstanceItem, column: InstanceColumn): number {
  if (TEXT_COLUMNS.has(column)) {
    const x = String(a[column] ?? '');
    const y = String(b[column] ?? '');
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const x = a[column];
  const y = b[column];
  const nx = typeof x === 'number' && Number.isFinite(x) ? x : -Infinity;
  const ny = typeof y === 'number' && Number.isFinite(y) ? y : -Infinity;
  return nx === ny ? 0 : nx < ny ? -1 : 1;
}

/** A sorted copy; equal items keep their order. */
export function sortInstances(items: readonly InstanceItem[], sort: InstanceSort): InstanceItem[] {
  const sign = sort.direction === 'asc' ? 1 : -1;
  return [...items].sort((a, b) => sign * compare(a, b, sort.column));
}
