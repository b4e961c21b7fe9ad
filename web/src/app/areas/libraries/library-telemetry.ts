import { TelemetryEvent } from '../../core/telemetry/telemetry-event';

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
