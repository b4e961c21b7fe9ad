import { Injectable } from '@angular/core';
import { Observable, fromEvent, map, shareReplay, startWith } from 'rxjs';

/** A size of the main window in physical pixels. */
export interface WindowSize {
  width: number;
  height: number;
}

/**
 * The main window's resize events. The webview fills the window, so the
 * page's own resize events are the window's; sizes are in physical pixels.
 */
@Injectable({ providedIn: 'root' })
export class WindowResizeService {
  /**
   * Null first ("no resize yet"), then every resize; one listener for all
   * subscribers. A burst of resizes runs no change detection of its own.
   */
  readonly resize$: Observable<WindowSize | null> = fromEvent(window, 'resize').pipe(
    map((): WindowSize | null => ({
      width: Math.round(window.innerWidth * window.devicePixelRatio),
      height: Math.round(window.innerHeight * window.devicePixelRatio),
    })),
    startWith(null),
    shareReplay({ bufferSize: 1, refCount: true }),
  );
}
