// Records of an upload job: what each stage hands on, what the job reports,
// and the native host's indexing events. What was collected and the worker's
// messages are in upload.models.ts and upload-worker.protocol.ts.
import { UploadWorkerRequest } from './upload-worker.protocol';
import { UploadFileIssue } from './upload.models';

/** A file that is in the library now. */
export interface UploadedFileEntry {
  name: string;
  extension?: string;
  category: string | null;
  revitVersion: string | null;
  fileId: string;
  /** Bytes. */
  fileSize: number;
  /** As `UploadFileIssue.path`: only for a name that another file of the job has. */
  path?: string;
}

export interface UploadReport {
  completed: UploadedFileEntry[];
  failed: UploadFileIssue[];
  skipped: UploadFileIssue[];
  cancelled: boolean;
  /** Translation key shown above the failed files. */
  error?: string;
}

export const UPLOAD_STAGE_NAMES = [
  'stage-read-files',
  'stage-upload',
  'stage-index-files',
] as const;
export type UploadStageName = (typeof UPLOAD_STAGE_NAMES)[number];

export type UploadStageState =
  'not-started' | 'in-progress' | 'success' | 'error' | 'skipped' | 'cancel';

export interface UploadProgress {
  current: number;
  total: number;
}

export type StageOutcome = 'success' | 'error' | 'skipped' | 'cancel';

/** How a stage ended; `output` only with success. */
export type StageResult<T> =
  { result: 'success'; output: T } | { result: Exclude<StageOutcome, 'success'> };

/** The worker's only reply type. */
export const UPLOAD_PROGRESS_RESPONSE = 0;

/** The part of a `Worker` the upload stage uses; tests stand in for it. */
export interface UploadWorkerPort {
  postMessage(message: UploadWorkerRequest): void;
  terminate(): void;
  addEventListener(
    type: 'message' | 'error' | 'messageerror',
    listener: (event: Event) => void,
  ): void;
  removeEventListener(
    type: 'message' | 'error' | 'messageerror',
    listener: (event: Event) => void,
  ): void;
}

/** Payload of the native "file-parsed" event. */
export interface FileParsedEvent {
  job_id: string;
  file_id: string;
  category: string | null;
  revit_version: string | null;
  current_count: number;
  total_count: number;
  completed: boolean;
  success: boolean;
  error: string | null;
}

/** Lower-case text after the last "."; none when the name has no ".". */
export function extensionOf(name: string): string | undefined {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? undefined : name.slice(dot + 1).toLowerCase();
}
