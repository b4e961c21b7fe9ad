// The telemetry events of the Libraries area, one class an event: the
// fields are sent in the order they are declared, as the back end reads them.
import { TelemetryEvent } from '../../core/telemetry/telemetry-event';
import { FILES_PAGE_SIZE } from './library-file-api.service';

// --- The library frame

export class LibraryNavbarInviteClickedEvent extends TelemetryEvent {
  constructor(readonly library_id: string) {
    super('Library_Navbar_Invite_Clicked');
  }
}

// --- File cards

export class LibraryFileClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly file_id: string,
    readonly file_type: string,
  ) {
    super('Library_File_Clicked');
  }
}

export class LibraryFileSearchFileClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly search_id: string,
    readonly file_id: string,
  ) {
    super('Library_File_Search_File_Clicked');
  }
}

// --- File actions

export class LibraryFileDownloadClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly file_id: string,
    readonly file_type: string,
  ) {
    super('Library_File_Download_Clicked');
  }
}

export class LibraryFileOpenClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly file_id: string,
    readonly file_type: string,
  ) {
    super('Library_File_Open_Clicked');
  }
}

export class LibraryFamilyLoadClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly file_id: string,
    readonly revit_instance_id: string,
  ) {
    super('Library_Family_Load_Clicked');
  }
}

export class LibraryFamilyTypeLoadClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly file_id: string,
    readonly revit_instance_id: string,
    readonly type_name: string,
  ) {
    super('Library_Family_Type_Load_Clicked');
  }
}

// --- Search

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
