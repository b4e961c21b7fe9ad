import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { FILES_PAGE_SIZE } from '../library-file-api.service';

/** A search results page opened, or grew by a page. */
export class LibraryFileSearchEvent extends TelemetryEvent {
  readonly results_page: number;

  constructor(
    readonly library_id: string,
    readonly search_id: string,
    readonly search_term: string,
    /** Null unless the search was limited to a category. */
    readonly category: string | null,
    readonly results_count: number,
    loadedItems: number,
  ) {
    super('Library_File_Search');
    this.results_page = Math.ceil(loadedItems / FILES_PAGE_SIZE);
  }
}

export class LibraryFileSearchSuggestionsClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly search_term: string,
    /** Null unless the suggestions were limited to a category. */
    readonly category: string | null,
    readonly file_id: string,
    readonly suggestions_count: number,
  ) {
    super('Library_File_Search_Suggestions_Clicked');
  }
}

export class LibraryFileSearchClearClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly search_term: string,
  ) {
    super('Library_File_Search_Clear_Clicked');
  }
}

export class LibraryFileSearchCloseClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly search_term: string,
  ) {
    super('Library_File_Search_Close_Clicked');
  }
}
