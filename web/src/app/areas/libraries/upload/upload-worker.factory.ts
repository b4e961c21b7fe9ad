/**
 * A new upload worker, one per job. The build bundles upload.worker.ts into
 * its own module script and puts its address here.
 */
export function createUploadWorker(): Worker {
  return new Worker(new URL('./upload.worker', import.meta.url), {
    type: 'module',
    name: 'upload',
  });
}
