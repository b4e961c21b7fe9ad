import { canSubmitSearch, hasForbiddenCharacter, isValidSearchTerm } from './search-term';

describe('library search term', () => {
  it.each<[string, boolean, boolean, boolean]>([
    // term, forbidden, suggestions, submit
    ['', false, false, false],
    ['a', false, false, true],
    ['ab', false, true, true],
    ['door 90', false, true, true],
    ['a/b', true, false, false],
    ['a\\b', true, false, false],
    ['c:', true, false, false],
    ['do*', true, false, false],
    ['do?', true, false, false],
    ['"oak"', true, false, false],
    ['<b>', true, false, false],
    ['a|b', true, false, false],
    ["o'brien & co.", false, true, true],
    ['x'.repeat(255), false, true, true],
    ['x'.repeat(256), false, false, false],
  ])('%j: forbidden %s, suggestions %s, search %s', (term, forbidden, suggest, submit) => {
    expect(hasForbiddenCharacter(term)).toBe(forbidden);
    expect(isValidSearchTerm(term)).toBe(suggest);
    expect(canSubmitSearch(term)).toBe(submit);
  });
});
