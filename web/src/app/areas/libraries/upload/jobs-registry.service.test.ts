import { EMPTY } from 'rxjs';
import { JobsRegistry } from './jobs-registry.service';
import { UploadJob, UploadJobDeps } from './upload-job';

const deps = {
  api: { deleteJob: () => EMPTY, completeJob: () => EMPTY, createDbFileEntry: () => EMPTY },
  bridge: {},
  createWorker: () => {
    throw new Error('not used');
  },
} as unknown as UploadJobDeps;

const job = (id: string, libraryId: string) =>
  new UploadJob({ id, libraryId, instanceId: 'rv1', files: [], skipped: [] }, deps);

describe('jobs registry', () => {
  let registry: JobsRegistry;
  beforeEach(() => (registry = new JobsRegistry()));

  it('keeps jobs in the order added; finds them by id and by library', () => {
    const seen: string[][] = [];
    registry.jobs$.subscribe((jobs) => seen.push(jobs.map((j) => j.id)));
    const [a, b, c] = [job('a', 'L1'), job('b', 'L2'), job('c', 'L1')];
    registry.addJob(a);
    registry.addJob(b);
    registry.addJob(c);
    expect(registry.getJobs()).toEqual([a, b, c]);
    expect(registry.getJob('b')).toBe(b);
    expect(registry.getJob('x')).toBeNull();
    expect(registry.getForLibrary('L1')).toBe(a);
    expect(registry.getForLibrary('L3')).toBeNull();
    registry.removeJob('a');
    registry.removeJob('a'); // gone already: no new list
    expect(registry.getForLibrary('L1')).toBe(c);
    expect(seen).toEqual([[], ['a'], ['a', 'b'], ['a', 'b', 'c'], ['b', 'c']]);
  });

  it('a library is busy while reserved or while a job of it runs, and only then', () => {
    const busy: boolean[] = [];
    registry.hasActiveJobs$('L1').subscribe((b) => busy.push(b));
    expect(registry.reserve('L1')).toBe(true);
    expect(registry.reserve('L1')).toBe(false); // claimed while its job is being made
    expect(registry.hasActiveJob('L1')).toBe(true);
    const a = job('a', 'L1');
    registry.addJob(a);
    registry.release('L1');
    expect(registry.reserve('L1')).toBe(false); // a registered job, finished or not, holds it
    expect(registry.hasActiveJob('L2')).toBe(false);
    a.cancel();
    expect(registry.hasActiveJob('L1')).toBe(false);
    expect(registry.reserve('L1')).toBe(false);
    registry.removeJob('a');
    expect(registry.reserve('L1')).toBe(true);
    // true (reserved), still true (job running), false (job completed), true (reserved again)
    expect(busy).toEqual([false, true, false, true]);
  });

  it('broadcasts each job that completes once, for its library or for all', () => {
    const all: string[] = [];
    const l1: string[] = [];
    // What a listener reads of the report when the completion reaches it.
    registry
      .jobCompleted$()
      .subscribe((j) => all.push(`${j.id} ${j.report().cancelled} ${j.report().error}`));
    registry.jobCompleted$('L1').subscribe((j) => l1.push(j.id));
    const [a, b, done] = [job('a', 'L1'), job('b', 'L2'), job('done', 'L1')];
    done.cancel();
    registry.addJob(a);
    registry.addJob(b);
    registry.addJob(done); // completed before it was added: nothing new to reload
    b.cancel();
    registry.removeJob('a'); // a job taken off the list still completes
    a.abort('library.upload-report.revit-disconnected.error');
    a.cancel();
    expect(all).toEqual([
      'b true undefined',
      'a false library.upload-report.revit-disconnected.error',
    ]);
    expect(l1).toEqual(['a']);
  });
});
