/** Characters a library search term may not hold (they are not valid in file names). */
export const FORBIDDEN_SEARCH_CHARACTERS = '/\\:*?"<>|';
export const MIN_SEARCH_TERM = 2;
/** The field takes no more than this. */
export const MAX_SEARCH_TERM = 255;

export function hasForbiddenCharacter(term: string): boolean {
  return [...term].some((c) => FORBIDDEN_SEARCH_CHARACTERS.includes(c));
}

/** Whether suggestions may be asked for this term. */
export function isValidSearchTerm(term: string): boolean {
  return (
    term.length >= MIN_SEARCH_TERM && term.length <= MAX_SEARCH_TERM && !hasForbiddenCharacter(term)
  );
}

/** Whether Enter may run a search for this term. */
export function canSubmitSearch(term: string): boolean {
  return term !== '' && term.length <= MAX_SEARCH_TERM && !hasForbiddenCharacter(term);
}
