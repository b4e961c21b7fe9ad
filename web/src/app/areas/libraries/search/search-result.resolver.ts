import { inject } from '@angular/core';
import { ActivatedRouteSnapshot, ResolveFn } from '@angular/router';
import { of } from 'rxjs';
import { LibraryFileApiService } from '../library-file-api.service';
import { LibraryFilePage } from '../library.models';
import { Resolved, resolved } from '../library.resolvers';

/** What a results page searches for, read from its address. */
export interface SearchParams {
  libraryId: string;
  query: string;
  /** Null: the whole library. */
  category: string | null;
}

export function searchParamsOf(route: ActivatedRouteSnapshot): SearchParams {
  let libraryId = '';
  for (let r: ActivatedRouteSnapshot | null = route; r && !libraryId; r = r.parent) {
    libraryId = r.paramMap.get('libraryId') ?? '';
  }
  const q = route.queryParamMap;
  return {
    libraryId,
    query: q.get('query') ?? '',
    category: q.get('isCategorySearch') === 'true' ? q.get('category') || null : null,
  };
}

/** An empty term finds nothing; the service is not asked. */
const NOTHING: LibraryFilePage = { items: [], totalItems: 0, nextCursor: null };

/**
 * The first page of a search, resolved again whenever the query parameters
 * change. A failed request opens the page in its error state.
 */
export const searchResultResolver: ResolveFn<Resolved<LibraryFilePage>> = (route) => {
  const { libraryId, query, category } = searchParamsOf(route);
  if (query === '') return of({ ok: true as const, value: NOTHING });
  return resolved(
    inject(LibraryFileApiService).getSearchResultPaginated(libraryId, query, category, null),
  );
};
