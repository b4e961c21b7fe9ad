// The upload stage's worker, one per job: writes the job's files straight to
// blob storage, off the page's thread. Nothing here logs: the addresses it
// holds carry their own authorisation.
import { writeBlob } from './block-client';
import { runUploads, UploadWorkerRequest } from './upload-worker.protocol';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<UploadWorkerRequest>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (event) => {
  void runUploads(
    event.data,
    (reply) => scope.postMessage(reply),
    (item, signal) => writeBlob(item.blobSasUri, item.file, { signal }),
  );
};
