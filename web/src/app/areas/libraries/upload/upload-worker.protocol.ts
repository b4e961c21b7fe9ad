import { UploadItem } from './upload.models';

/** The one request the upload stage sends its worker per job. */
export interface UploadWorkerRequest {
  items: UploadItem[];
  /** The job id. */
  uuid: string;
}

export type UploadWorkerStatus = 'received' | 'in-progress' | 'error' | 'completed';

/** Progress, the worker's only reply (`messageType` 0). */
export interface UploadWorkerReply {
  messageType: 0;
  payload: {
    uuid: string;
    /** Files ended so far: written, failed or abandoned. */
    currentCount: number;
    totalCount: number;
    status: UploadWorkerStatus;
  };
}

/** Files written at the same time by one worker. */
export const FILES_IN_FLIGHT = 4;

/**
 * Writes the request's files, a few at a time, and reports to `post`:
 * "received" first, "in-progress" as each file ends, then "completed", or
 * "error" when any file failed. After the first failure no further file is
 * started and those still being written are abandoned.
 */
export async function runUploads(
  request: UploadWorkerRequest,
  post: (reply: UploadWorkerReply) => void,
  write: (item: UploadItem, signal: AbortSignal) => Promise<void>,
): Promise<void> {
  const { items, uuid } = request;
  const totalCount = items.length;
  let currentCount = 0;
  const report = (status: UploadWorkerStatus): void =>
    post({ messageType: 0, payload: { uuid, currentCount, totalCount, status } });

  report('received');
  const abandon = new AbortController();
  let failed = false;
  let next = 0;
  const runner = async (): Promise<void> => {
    while (!failed && next < items.length) {
      const item = items[next++];
      try {
        await write(item, abandon.signal);
      } catch {
        if (!failed) {
          failed = true;
          abandon.abort();
        }
      }
      currentCount++;
      report('in-progress');
    }
  };
  await Promise.all(Array.from({ length: Math.min(FILES_IN_FLIGHT, items.length) }, runner));
  report(failed ? 'error' : 'completed');
}
