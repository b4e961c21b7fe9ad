import { Pipe, PipeTransform } from '@angular/core';
import { DiscoverCategory } from './discover-categories';
import { FacetEntry } from './discover.models';
import { orderBy } from './search-query';

/** A translation key with its values. */
export interface TranslatedText {
  key: string;
  params?: Record<string, string | number>;
}

/** The results heading for a search; null when neither term nor category is set. */
export function resultsHeading(
  searchTerm: string,
  category: DiscoverCategory | null,
): TranslatedText | null {
  if (searchTerm !== '' && category) {
    return {
      key: 'discover-search.result-title-search-and-category',
      params: { searchTerm, category: category.name },
    };
  }
  if (searchTerm !== '')
    return { key: 'discover-search.result-title-search-term', params: { searchTerm } };
  if (category)
    return { key: 'discover-search.result-title-category', params: { category: category.name } };
  return null;
}

/**
 * The file-type filter's label: the filter's name with none chosen, the
 * type's name for one, the first name and "+n" for more.
 */
export function fileTypeFilterLabel(
  selected: string[],
  available: FacetEntry[],
): { key: string } | { name: string; more: number } {
  if (selected.length === 0) return { key: 'discover-search.filter.file-types' };
  const first = available.find((t) => t.id === selected[0])?.name ?? selected[0];
  return { name: first, more: selected.length - 1 };
}

/** Sorts a list by the value at a dotted key path; see `orderBy`. */
@Pipe({ name: 'orderBy' })
export class OrderByPipe implements PipeTransform {
  transform<T>(list: readonly T[] | null | undefined, path: string, direction = 'descending'): T[] {
    return list ? orderBy(list, path, direction) : [];
  }
}
