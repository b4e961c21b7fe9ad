import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';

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
