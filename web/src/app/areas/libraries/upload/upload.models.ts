/** A file left out of an upload, or one that failed in it. */
export interface UploadFileIssue {
  name: string;
  /** Lower case, after the name's last "."; absent when the name has none. */
  extension?: string;
  /** A translation key, or an error text from the host. */
  message: string;
  /**
   * Where the file lay below the picked or dropped folder; only for a name
   * that another file of the same pick or drop has, so the two can be told apart.
   */
  path?: string;
}

/** What the collector keeps from a pick or a drop, and what it left out. */
export interface UploadCollection {
  /** The files to upload, in the order met. */
  files: File[];
  skipped: UploadFileIssue[];
}

/** One file of a job once the library service has an entry for it. */
export interface UploadItem {
  libraryId: string;
  file: File;
  fileId: string;
  /** The file's write address in blob storage. Never logged or shown. */
  blobSasUri: string;
}
