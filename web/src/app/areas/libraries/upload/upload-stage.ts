import { Observable, catchError, defer, firstValueFrom, map, of, race, take } from 'rxjs';
import { SignalState } from '../../../core/signal-state';
import {
  StageResult,
  UploadProgress,
  UploadStageName,
  UploadStageState,
} from './upload-job.models';

/**
 * One stage of an upload job. `run` takes the previous stage's result:
 * after a cancel it ends with cancel at once, after an error or a skip it is
 * skipped, otherwise its work races the job's cancel signal and the loser is
 * unsubscribed (which drops the work's requests, listeners and worker).
 *
 *     const read = await stages[0].run(null, cancel$, () => readFiles$());
 *     const upload = await stages[1].run(read, cancel$, () => upload$(read));
 */
export class UploadStage {
  private readonly _progress = new SignalState<UploadProgress | null>(null);
  private readonly _state = new SignalState<UploadStageState>('not-started');

  readonly progress = this._progress.value;
  readonly progress$ = this._progress.value$;
  readonly state = this._state.value;
  readonly state$ = this._state.value$;

  constructor(readonly name: UploadStageName) {}

  setProgress(progress: UploadProgress | null): void {
    this._progress.set(progress);
  }

  /**
   * `work` gives one value (the output) or fails; `onCancel` runs when the
   * cancel signal beats work that had started.
   */
  async run<T>(
    previous: StageResult<unknown> | null,
    cancel$: Observable<unknown>,
    work: () => Observable<T>,
    onCancel: () => void = () => undefined,
  ): Promise<StageResult<T>> {
    if (previous?.result === 'cancel') return this.end({ result: 'cancel' });
    if (previous && previous.result !== 'success') return this.end({ result: 'skipped' });

    this._state.set('in-progress');
    let workStarted = false;
    // The signal goes first: a job cancelled already starts no work at all.
    const cancelled$ = cancel$.pipe(
      take(1),
      map((): StageResult<T> => {
        if (workStarted) onCancel();
        return { result: 'cancel' };
      }),
    );
    const done$ = defer(() => {
      workStarted = true;
      return work();
    }).pipe(
      take(1),
      map((output): StageResult<T> => ({ result: 'success', output })),
      catchError((err: unknown) => {
        console.error(`Upload ${this.name} failed:`, err);
        return of<StageResult<T>>({ result: 'error' });
      }),
    );
    const result = await firstValueFrom(race(cancelled$, done$), {
      // Work that ends without a value has not done what the stage needs.
      defaultValue: { result: 'error' } as StageResult<T>,
    });
    return this.end(result);
  }

  private end<T>(result: StageResult<T>): StageResult<T> {
    this._state.set(result.result === 'skipped' ? 'skipped' : result.result);
    return result;
  }
}
