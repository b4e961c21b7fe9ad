// How the project tables sort: they start as the service lists them (carbon
// per m², highest first); a press on the column sorted highest first turns
// it round, any other press sorts that column highest first.
import { finite } from './figures';

export type SortDirection = 'asc' | 'desc';

export interface TableSort<K extends string = string> {
  column: K;
  direction: SortDirection;
}

export function initialSort<K extends string>(column: K): TableSort<K> {
  return { column, direction: 'desc' };
}

export function nextSort<K extends string>(current: TableSort<K>, pressed: K): TableSort<K> {
  return current.column === pressed && current.direction === 'desc'
    ? { column: pressed, direction: 'asc' }
    : { column: pressed, direction: 'desc' };
}

/**
 * Numbers compare as numbers (anything else counts as 0); other values as
 * plain text by character codes, so "a" sorts after "Z" and "é" after "z".
 * Equal rows keep their order.
 */
function compare(a: unknown, b: unknown): number {
  if (typeof a === 'number' || typeof b === 'number') {
    return finite(a) - finite(b);
  }
  const s = a == null ? '' : String(a);
  const t = b == null ? '' : String(b);
  return s < t ? -1 : s > t ? 1 : 0;
}

/** A sorted copy of `rows`. */
export function sortRows<T, K extends string>(rows: readonly T[], sort: TableSort<K>): T[] {
  const sign = sort.direction === 'asc' ? 1 : -1;
  const field = (row: T) => (row as Record<string, unknown> | null)?.[sort.column];
  return [...rows].sort((a, b) => sign * compare(field(a), field(b)));
}
