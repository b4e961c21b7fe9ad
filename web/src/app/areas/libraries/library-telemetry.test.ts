import { TelemetryEvent } from '../../core/telemetry/telemetry-event';
import {
  LibraryFileSearchClearClickedEvent,
  LibraryFileSearchCloseClickedEvent,
  LibraryFileSearchEvent,
  LibraryFileSearchSuggestionsClickedEvent,
} from './library-telemetry';

describe('library telemetry records', () => {
  // The payload is the event's own fields in order, as the back end reads them.
  it.each<[TelemetryEvent, [string, unknown][]]>([
    [
      new LibraryFileSearchEvent('l1', 's1', 'oak', 'Doors', 120, 50),
      [
        ['eventName', 'Library_File_Search'],
        ['library_id', 'l1'],
        ['search_id', 's1'],
        ['search_term', 'oak'],
        ['category', 'Doors'],
        ['results_count', 120],
        ['results_page', 1],
      ],
    ],
    [
      new LibraryFileSearchSuggestionsClickedEvent('l1', 'oak', null, 'f2', 3),
      [
        ['eventName', 'Library_File_Search_Suggestions_Clicked'],
        ['library_id', 'l1'],
        ['search_term', 'oak'],
        ['category', null],
        ['file_id', 'f2'],
        ['suggestions_count', 3],
      ],
    ],
    [
      new LibraryFileSearchClearClickedEvent('l1', 'oak'),
      [
        ['eventName', 'Library_File_Search_Clear_Clicked'],
        ['library_id', 'l1'],
        ['search_term', 'oak'],
      ],
    ],
    [
      new LibraryFileSearchCloseClickedEvent('l1', 'oak'),
      [
        ['eventName', 'Library_File_Search_Close_Clicked'],
        ['library_id', 'l1'],
        ['search_term', 'oak'],
      ],
    ],
  ])('the fields of %#', (event, fields) => {
    expect(Object.entries(JSON.parse(JSON.stringify({ ...event })))).toEqual(fields);
  });

  it.each([
    [0, 0],
    [1, 1],
    [50, 1],
    [51, 2],
    [100, 2],
    [101, 3],
  ])('%i files loaded are results page %i', (loaded, page) => {
    expect(new LibraryFileSearchEvent('l', 's', 't', null, 500, loaded).results_page).toBe(page);
  });
});
