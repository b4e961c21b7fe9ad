import { HttpClient, HttpContext } from '@angular/common/http';
import { Injectable, InjectionToken, inject } from '@angular/core';
import { Observable, Subject, Subscription, firstValueFrom } from 'rxjs';
import { SkipAuthentication } from '../../core/http/skip-authentication';
import type { ModelViewer, ModelViewerFactory, RgbaColor, UpAxis } from './model-viewer-api';

export type { UpAxis } from './model-viewer-api';

/**
 * Makes the 3D viewer. three.js and JSZip are loaded here, on the first
 * preview, and never with the application's start.
 */
export const MODEL_VIEWER_FACTORY = new InjectionToken<ModelViewerFactory>('MODEL_VIEWER_FACTORY', {
  providedIn: 'root',
  factory: () => async (element, options) =>
    (await import('./three-model-viewer')).createThreeModelViewer(element, options),
});

export const VIEWER_BACKGROUND: RgbaColor = { r: 250, g: 250, b: 250, a: 1 };
/** The name the fetched archive is handed to the viewer under. */
export const MODEL_FILE_NAME = 'preview.zip';

/**
 * The 3D preview of a product: one viewer at a time, in the element the
 * caller gives. Models are zipped OBJ files fetched through the HTTP channel.
 *
 * Every load ends in one model-loaded signal: true when the model is shown,
 * false when its fetch or reading failed, and false whenever the drawing
 * context is lost. A URL counts as loaded only once its model is shown.
 */
@Injectable({ providedIn: 'root' })
export class ViewerService {
  private readonly http = inject(HttpClient);
  private readonly createViewer = inject(MODEL_VIEWER_FACTORY);

  private viewer: ModelViewer | null = null;
  /** Bumped by init and destroy, so a viewer that arrives late is not kept. */
  private session = 0;
  /** Bumped by every load and by destroy: only the latest load signals. */
  private load = 0;
  private loading = false;
  private loadedUrl: string | null = null;
  private fetch: Subscription | null = null;
  private readonly loaded = new Subject<boolean>();

  readonly modelLoaded$: Observable<boolean> = this.loaded.asObservable();

  /**
   * Replaces any previous viewer with a new one in `element` and loads `url`.
   * Resolves with the first model-loaded signal; never rejects (a failure is
   * written to the console and resolves false).
   */
  async init(
    element: HTMLElement,
    url: string,
    upDirection: UpAxis = 'Y',
    skipAuthentication = false,
  ): Promise<boolean> {
    this.destroy();
    const session = this.session;
    let viewer: ModelViewer;
    try {
      // The viewer's pointer and wheel listeners redraw the canvas themselves;
      // they touch no signal, so moving the model runs no change detection.
      viewer = await this.createViewer(element, { background: VIEWER_BACKGROUND });
    } catch (err) {
      console.error('The 3D viewer could not start:', err);
      return false;
    }
    if (session !== this.session) {
      viewer.dispose(); // destroyed or started again meanwhile
      return false;
    }
    this.viewer = viewer;
    viewer.onContextLost(() => {
      if (this.viewer === viewer) {
        this.loadedUrl = null;
        this.signal(false);
      }
    });
    return this.loadModel(url, upDirection, skipAuthentication).catch((err) => {
      console.error('The 3D model could not be fetched:', err);
      return false;
    });
  }

  /**
   * Shows the model at `url`; the one already shown resolves true at once.
   * Resolves with the next model-loaded signal. A failed fetch signals false
   * and rejects with the fetch's error.
   */
  loadModel(url: string, upDirection: UpAxis = 'Y', skipAuthentication = false): Promise<boolean> {
    const viewer = this.viewer;
    if (!viewer) {
      return Promise.reject(new Error('Viewer not initialized'));
    }
    if (url === this.loadedUrl && !viewer.contextLost) {
      return Promise.resolve(true);
    }
    const load = ++this.load;
    const next = firstValueFrom(this.loaded);
    this.fetch?.unsubscribe();
    this.loadedUrl = null;
    this.loading = true;
    viewer.clear();

    let failure: { error: unknown } | null = null;
    const context = new HttpContext().set(SkipAuthentication, skipAuthentication);
    this.fetch = this.http.get(url, { responseType: 'blob', context }).subscribe({
      next: (blob) => void this.show(viewer, load, url, blob, upDirection),
      error: (error: unknown) => {
        if (load === this.load) {
          failure = { error };
          this.signal(false);
        }
      },
    });
    return next.then((ok) => {
      if (failure) {
        throw failure.error;
      }
      return ok;
    });
  }

  resize(): void {
    this.viewer?.resize();
  }

  /**
   * Stops a fetch in flight, frees the model and the viewer and removes its
   * canvas. A load still waiting resolves false.
   */
  destroy(): void {
    this.session++;
    this.load++;
    this.fetch?.unsubscribe();
    this.fetch = null;
    this.viewer?.dispose();
    this.viewer = null;
    this.loadedUrl = null;
    if (this.loading) {
      this.signal(false);
    }
  }

  private async show(
    viewer: ModelViewer,
    load: number,
    url: string,
    blob: Blob,
    upDirection: UpAxis,
  ): Promise<void> {
    try {
      await viewer.loadZip(new File([blob], MODEL_FILE_NAME, { type: blob.type }));
      if (load !== this.load) {
        return;
      }
      viewer.resize();
      viewer.smoothMeshes();
      viewer.setUpVector(upDirection);
      viewer.placeShadowLight();
      viewer.render();
      if (viewer.contextLost) {
        this.signal(false);
        return;
      }
      this.loadedUrl = url;
      this.signal(true);
    } catch (err) {
      if (load === this.load) {
        console.error('The 3D model could not be shown:', err);
        this.signal(false);
      }
    }
  }

  private signal(ok: boolean): void {
    this.loading = false;
    this.loaded.next(ok);
  }
}
