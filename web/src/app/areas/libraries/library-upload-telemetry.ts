import { TelemetryEvent } from '../../core/telemetry/telemetry-event';

/**
 * The distinct lower-case extensions of skipped files, in the order met; ""
 * stands for a name without a ".".
 */
export function skippedFilesExtensions(skipped: readonly { extension?: string }[]): string[] {
  return [...new Set(skipped.map((s) => (s.extension ?? '').toLowerCase()))];
}

export class LibraryNavbarUploadClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly picker_type: 'file' | 'folder',
  ) {
    super('Library_Navbar_Upload_Clicked');
  }
}

export class LibraryUploadAllFilesSkippedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly skipped_files_extensions: string[],
  ) {
    super('Library_Upload_AllFilesSkipped');
  }
}

export class LibraryUploadPreviewButtonClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly job_id: string,
    readonly action: 'start' | 'cancel',
    /** Empty when no file was skipped. */
    readonly skipped_files_extensions: string[],
  ) {
    super('Library_UploadPreview_Button_Clicked');
  }
}

export class LibraryUploadPreviewAccordionExpandedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly job_id: string,
    /** The group's key: the lower-case extension, "Other" for names without one. */
    readonly file_extension: string,
  ) {
    super('Library_UploadPreview_Accordion_Expanded');
  }
}
