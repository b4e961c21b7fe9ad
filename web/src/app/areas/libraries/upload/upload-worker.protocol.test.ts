import { runUploads, UploadWorkerReply } from './upload-worker.protocol';
import { UploadItem } from './upload.models';

const items = (n: number): UploadItem[] =>
  Array.from({ length: n }, (_, i) => ({
    libraryId: 'lib',
    fileId: `f${i}`,
    file: new File(['x'], `f${i}.rfa`),
    blobSasUri: `http://blob.test/f${i}?sig=secret`,
  }));

/** A writer whose files end when the test says so. */
function controlledWriter() {
  const running = new Map<string, { ok: () => void; fail: () => void; signal: AbortSignal }>();
  const started: string[] = [];
  let most = 0;
  const write = (item: UploadItem, signal: AbortSignal) =>
    new Promise<void>((ok, fail) => {
      started.push(item.fileId);
      const end = () => running.delete(item.fileId);
      running.set(item.fileId, {
        ok: () => (end(), ok()),
        fail: () => (end(), fail(new Error('refused'))),
        signal,
      });
      signal.addEventListener('abort', () => (end(), fail(new Error('abandoned'))));
      most = Math.max(most, running.size);
    });
  return { write, running, started, most: () => most };
}

const tick = () => new Promise((r) => setTimeout(r));
const statuses = (replies: UploadWorkerReply[]) =>
  replies.map((r) => `${r.payload.status} ${r.payload.currentCount}/${r.payload.totalCount}`);

describe('runUploads', () => {
  it('writes 4 files at a time and reports each as it ends, then completed', async () => {
    const replies: UploadWorkerReply[] = [];
    const w = controlledWriter();
    const done = runUploads({ items: items(6), uuid: 'job-1' }, (r) => replies.push(r), w.write);
    await tick();
    expect(w.started).toEqual(['f0', 'f1', 'f2', 'f3']);
    w.running.get('f2')!.ok();
    await tick();
    expect(w.started).toEqual(['f0', 'f1', 'f2', 'f3', 'f4']);
    while (w.running.size) {
      for (const r of [...w.running.values()]) r.ok();
      await tick();
    }
    await done;
    expect(w.most()).toBe(4);
    expect(statuses(replies)).toEqual([
      'received 0/6',
      'in-progress 1/6',
      'in-progress 2/6',
      'in-progress 3/6',
      'in-progress 4/6',
      'in-progress 5/6',
      'in-progress 6/6',
      'completed 6/6',
    ]);
    expect(replies.every((r) => r.messageType === 0 && r.payload.uuid === 'job-1')).toBe(true);
  });

  it('after the first failure starts no file and abandons those in flight, then reports error', async () => {
    const replies: UploadWorkerReply[] = [];
    const w = controlledWriter();
    const done = runUploads({ items: items(9), uuid: 'job-2' }, (r) => replies.push(r), w.write);
    await tick();
    w.running.get('f1')!.fail();
    await done;
    expect(w.started).toEqual(['f0', 'f1', 'f2', 'f3']);
    expect(statuses(replies)).toEqual([
      'received 0/9',
      'in-progress 1/9',
      'in-progress 2/9',
      'in-progress 3/9',
      'in-progress 4/9',
      'error 4/9',
    ]);
  });

  it('an empty job completes at once', async () => {
    const replies: UploadWorkerReply[] = [];
    await runUploads(
      { items: [], uuid: 'job-3' },
      (r) => replies.push(r),
      () => Promise.reject(new Error('no')),
    );
    expect(statuses(replies)).toEqual(['received 0/0', 'completed 0/0']);
  });
});
