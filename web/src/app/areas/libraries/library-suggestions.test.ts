import { Observable, Subject } from 'rxjs';
import { LibraryFile, ParameterGroup } from './library.models';
import {
  SUGGESTIONS_DELAY_MS,
  SuggestionQuery,
  Suggestions,
  parameterGroupsFor$,
  suggestionsFor$,
} from './library-suggestions';

const file = (id: string) => ({ id }) as LibraryFile;

describe('suggestions and parameter groups: latest wins', () => {
  let asked: { query: SuggestionQuery; answer: Subject<LibraryFile[]>; cancelled: boolean }[];
  let typed: Subject<SuggestionQuery>;
  let shown: Suggestions[];

  beforeEach(() => {
    vi.useFakeTimers();
    asked = [];
    typed = new Subject();
    shown = [];
    const fetch = (query: SuggestionQuery) =>
      new Observable<LibraryFile[]>((sub) => {
        const entry = { query, answer: new Subject<LibraryFile[]>(), cancelled: false };
        asked.push(entry);
        const inner = entry.answer.subscribe(sub);
        // The answers never complete: an ending is always a cancel.
        return () => {
          entry.cancelled = true;
          inner.unsubscribe();
        };
      });
    suggestionsFor$(typed, fetch).subscribe((s) => shown.push(s));
  });
  afterEach(() => vi.useRealTimers());

  const type = (term: string, category: string | null = null) =>
    typed.next({ libraryId: 'l1', term, category });

  it('asks only after a 300 ms pause, and only for a valid term', () => {
    type('o');
    type('oa');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS - 1);
    type('oak');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS - 1);
    expect(asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(asked.map((a) => a.query.term)).toEqual(['oak']);
    type('oak/');
    expect(shown.at(-1)).toEqual({ query: expect.objectContaining({ term: 'oak/' }), files: [] });
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    expect(asked).toHaveLength(1);
  });

  it('a held answer for an old term never shows: the newer term cancels it', () => {
    type('oak');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    type('ash');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    const [oak, ash] = asked;
    expect(oak.cancelled).toBe(true);
    oak.answer.next([file('oak-1')]);
    ash.answer.next([file('ash-1')]);
    expect(shown.map((s) => [s.query.term, s.files.map((f) => f.id)])).toEqual([
      ['ash', ['ash-1']],
    ]);
  });

  it('the category toggle asks again; the same question is not asked twice, but is after an invalid term', () => {
    type('oak', 'Doors');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    asked[0].answer.next([]);
    type('oak', null);
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    asked[1].answer.next([]);
    type('oak', null);
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    expect(asked.map((a) => a.query.category)).toEqual(['Doors', null]);
    type('o');
    type('oak', null);
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    expect(asked).toHaveLength(3);
  });

  it('a question cancelled before its answer is asked again when it comes back', () => {
    type('oak');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    type('oaks');
    type('oak');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    expect(asked.map((a) => [a.query.term, a.cancelled])).toEqual([
      ['oak', true],
      ['oak', false],
    ]);
  });

  it('a failed request shows no suggestions', () => {
    type('oak');
    vi.advanceTimersByTime(SUGGESTIONS_DELAY_MS);
    asked[0].answer.error(new Error('down'));
    expect(shown.at(-1)?.files).toEqual([]);
  });

  it("only the selected type's groups show, however late the earlier answer", () => {
    const answers = new Map<string, Subject<ParameterGroup[]>>();
    const selected = new Subject<{ parameterUrl: string } | null>();
    const groups: string[][] = [];
    parameterGroupsFor$(selected, (url) => {
      const s = new Subject<ParameterGroup[]>();
      answers.set(url, s);
      return s;
    }).subscribe((g) => groups.push(g.map((x) => x.name)));
    selected.next({ parameterUrl: 'a' });
    selected.next({ parameterUrl: 'b' });
    answers.get('b')!.next([{ name: 'B', parameters: [] }]);
    answers.get('a')!.next([{ name: 'A', parameters: [] }]);
    selected.next(null);
    expect(groups).toEqual([['B'], []]);
  });
});
