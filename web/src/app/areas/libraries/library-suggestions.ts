import { Observable, catchError, map, of, switchMap, timer } from 'rxjs';
import { LibraryFile, ParameterGroup } from './library.models';
import { isValidSearchTerm } from './search-term';

/** Typing pause before suggestions are asked for. */
export const SUGGESTIONS_DELAY_MS = 300;

/** What the search field asks about: the term within a library, and the category for a category search. */
export interface SuggestionQuery {
  libraryId: string;
  term: string;
  /** Null: the whole library. */
  category: string | null;
}

/** Suggestions, named by the question they answer. */
export interface Suggestions {
  query: SuggestionQuery;
  files: LibraryFile[];
}

const keyOf = (q: SuggestionQuery) => JSON.stringify([q.libraryId, q.term, q.category]);

/**
 * The suggestions for a stream of questions. Latest wins: a new question
 * cancels the request of the one before (and so its late answer). A valid
 * term is asked for after it stayed unchanged for 300 ms, unless its answer
 * is the one shown; an invalid one clears the list at once. A failed
 * request shows no suggestions and no toast.
 */
export function suggestionsFor$(
  questions$: Observable<SuggestionQuery>,
  fetch: (q: SuggestionQuery) => Observable<LibraryFile[]>,
): Observable<Suggestions> {
  // The question whose answer is shown; asking it again would change nothing.
  let shown: string | null = null;
  return questions$.pipe(
    switchMap((query) => {
      if (!isValidSearchTerm(query.term)) {
        shown = null;
        return of({ query, files: [] as LibraryFile[] });
      }
      const key = keyOf(query);
      if (key === shown) return of();
      return timer(SUGGESTIONS_DELAY_MS).pipe(
        switchMap(() => fetch(query).pipe(catchError(() => of([] as LibraryFile[])))),
        map((files) => {
          shown = key;
          return { query, files };
        }),
      );
    }),
  );
}

/**
 * The parameter groups of the selected type. Selecting another type cancels
 * the request for the one before, so only the selected type's groups show.
 * A failed request gives none (its toast has been shown); no type gives none.
 */
export function parameterGroupsFor$(
  selected$: Observable<{ parameterUrl: string } | null>,
  fetch: (parameterUrl: string) => Observable<ParameterGroup[]>,
): Observable<ParameterGroup[]> {
  return selected$.pipe(
    switchMap((type) =>
      type ? fetch(type.parameterUrl).pipe(catchError(() => of([] as ParameterGroup[]))) : of([]),
    ),
  );
}
