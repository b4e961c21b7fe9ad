import { HttpErrorResponse } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { appProviders } from '../../app.config';
import { AppConfigService } from '../../core/config/app-config.service';
import { AppInsightsService } from '../../core/telemetry/app-insights.service';
import { HOST } from '../../host/host';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../testing/fake-host';
import { ModelViewer, ModelViewerOptions, shadowMapSize } from './model-viewer-api';
import { MODEL_VIEWER_FACTORY, ViewerService } from './viewer.service';

/** Records what the service asks of the viewer; `loadZip` settles as told. */
class FakeViewer implements ModelViewer {
  readonly steps: string[] = [];
  readonly files: File[] = [];
  contextLost = false;
  private readonly lost: (() => void)[] = [];

  constructor(
    readonly element: HTMLElement,
    readonly options: ModelViewerOptions,
  ) {}

  onContextLost(cb: () => void): void {
    this.lost.push(cb);
  }
  loseContext(): void {
    this.contextLost = true;
    this.lost.forEach((cb) => cb());
  }
  loadZip(file: File): Promise<void> {
    this.files.push(file);
    this.steps.push('loadZip');
    return loadFailures.shift()
      ? Promise.reject(new Error('End of data reached'))
      : Promise.resolve();
  }
  clear = () => void this.steps.push('clear');
  resize = () => void this.steps.push('resize');
  smoothMeshes = () => void this.steps.push('smooth');
  setUpVector = (axis: string) => void this.steps.push(`up ${axis}`);
  placeShadowLight = () => void this.steps.push('light');
  render = () => void this.steps.push('render');
  dispose = () => void this.steps.push('dispose');
}

const PREVIEW = `${TEST_CONFIG.api.marketplace}/previews/chair.zip`;
const OTHER = `${TEST_CONFIG.api.marketplace}/previews/table.zip`;
const ZIP_BYTES = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]);
/** Whether each coming `loadZip` fails (true) or shows the model; empty: all show. */
let loadFailures: boolean[] = [];
let viewerFails = false;

describe('ViewerService', () => {
  let host: FakeHost;
  let service: ViewerService;
  let viewers: FakeViewer[];
  let element: HTMLElement;
  let signals: boolean[];
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    host.respond = () => ({ status: 200, body: ZIP_BYTES });
    viewers = [];
    loadFailures = [];
    viewerFails = false;
    TestBed.configureTestingModule({
      providers: [
        ...appProviders,
        { provide: HOST, useValue: host.asHost() },
        {
          provide: MODEL_VIEWER_FACTORY,
          useValue: async (el: HTMLElement, options: ModelViewerOptions) => {
            if (viewerFails) {
              throw new Error('Error creating WebGL context.');
            }
            viewers.push(new FakeViewer(el, options));
            return viewers.at(-1)!;
          },
        },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(() => {});
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    service = TestBed.inject(ViewerService);
    signals = [];
    service.modelLoaded$.subscribe((ok) => signals.push(ok));
    element = document.createElement('div');
  });

  afterEach(() => vi.restoreAllMocks());

  const fetches = () => host.requests.map((r) => r.url);
  const authorization = (r: SentRequest) => r.headers.find(([n]) => n === 'Authorization');

  it('starts a viewer in the element, fetches the archive and shows it as preview.zip', async () => {
    expect(await service.init(element, PREVIEW, 'Z')).toBe(true);

    const [viewer] = viewers;
    expect(viewer.element).toBe(element);
    expect(viewer.options.background).toEqual({ r: 250, g: 250, b: 250, a: 1 });
    expect(viewer.steps).toEqual([
      'clear',
      'loadZip',
      'resize',
      'smooth',
      'up Z',
      'light',
      'render',
    ]);
    expect(viewer.files[0].name).toBe('preview.zip');
    expect(new Uint8Array(await viewer.files[0].arrayBuffer())).toEqual(ZIP_BYTES);
    expect(signals).toEqual([true]);
  });

  it('sends the bearer token unless the caller skips authentication', async () => {
    await service.init(element, PREVIEW);
    await service.init(element, OTHER, 'Y', true);
    expect(host.requests.map(authorization)).toEqual([
      ['Authorization', 'Bearer tok-1'],
      undefined,
    ]);
    expect(host.callsOf('get_token')).toHaveLength(1);
  });

  it('answers the model already shown at once, and fetches a different one', async () => {
    await service.init(element, PREVIEW);
    expect(await service.loadModel(PREVIEW, 'Y')).toBe(true);
    expect(fetches()).toEqual([PREVIEW]);

    expect(await service.loadModel(OTHER, 'X')).toBe(true);
    expect(fetches()).toEqual([PREVIEW, OTHER]);
    expect(viewers[0].steps.slice(-7)).toEqual([
      'clear',
      'loadZip',
      'resize',
      'smooth',
      'up X',
      'light',
      'render',
    ]);
  });

  it('remembers a model only once it has been shown', async () => {
    loadFailures = [true];
    expect(await service.init(element, PREVIEW)).toBe(false);
    expect(viewers[0].steps).toEqual(['clear', 'loadZip']);

    expect(await service.loadModel(PREVIEW)).toBe(true);
    expect(fetches()).toEqual([PREVIEW, PREVIEW]);
    expect(signals).toEqual([false, true]);
  });

  it('signals false for a failed fetch and hands the error on', async () => {
    host.respond = (): FakeResponse => ({ status: 404, statusText: 'Not Found', body: 'gone' });
    expect(await service.init(element, PREVIEW)).toBe(false);
    expect(signals).toEqual([false]);
    expect(viewers[0].steps).toEqual(['clear']);

    const failed = await service.loadModel(PREVIEW).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(HttpErrorResponse);
    expect((failed as HttpErrorResponse).status).toBe(404);
    expect(signals).toEqual([false, false]);

    host.respond = () => ({ status: 200, body: ZIP_BYTES });
    expect(await service.loadModel(PREVIEW)).toBe(true);
  });

  it('signals false for a failed connection too', async () => {
    host.respond = () => Promise.reject('connection refused');
    expect(await service.init(element, PREVIEW)).toBe(false);
    expect(consoleError).toHaveBeenCalled();
  });

  it('refuses to load without a viewer', async () => {
    await expect(service.loadModel(PREVIEW)).rejects.toThrow('Viewer not initialized');
    await service.init(element, PREVIEW);
    service.destroy();
    await expect(service.loadModel(PREVIEW)).rejects.toThrow('Viewer not initialized');
  });

  it('reports a lost drawing context as not loaded and loads the model again afterwards', async () => {
    await service.init(element, PREVIEW);
    viewers[0].loseContext();
    expect(signals).toEqual([true, false]);

    // Still lost: the load cannot be drawn.
    expect(await service.loadModel(PREVIEW)).toBe(false);
    expect(fetches()).toEqual([PREVIEW, PREVIEW]);

    viewers[0].contextLost = false; // restored
    expect(await service.loadModel(PREVIEW)).toBe(true);
    expect(fetches()).toHaveLength(3);
  });

  it('lets a newer load take over: the older fetch stops and both learn the newer outcome', async () => {
    let answer!: (r: FakeResponse) => void;
    await service.init(element, PREVIEW);
    host.respond = () => new Promise((resolve) => (answer = resolve));
    const first = service.loadModel(OTHER);
    await flush();
    host.respond = () => ({ status: 200, body: ZIP_BYTES });
    const second = service.loadModel(PREVIEW + '?v=2');

    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(host.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
    answer({ status: 200, body: ZIP_BYTES });
    await flush();
    expect(viewers[0].files).toHaveLength(2); // the first model and the newest, not the stopped one
    expect(await service.loadModel(PREVIEW + '?v=2')).toBe(true);
    expect(fetches()).toHaveLength(3);
  });

  it('on destroy stops the fetch, frees the viewer and settles the waiting load', async () => {
    await service.init(element, PREVIEW);
    host.respond = () => new Promise(() => {});
    const pending = service.loadModel(OTHER);
    await flush();

    service.destroy();
    expect(await pending).toBe(false);
    expect(viewers[0].steps.at(-1)).toBe('dispose');
    expect(host.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
  });

  it('replaces the previous viewer on init, and drops a viewer that arrives after destroy', async () => {
    await service.init(element, PREVIEW);
    const again = service.init(element, PREVIEW);
    expect(viewers[0].steps.at(-1)).toBe('dispose');
    expect(await again).toBe(true);
    expect(fetches()).toEqual([PREVIEW, PREVIEW]);

    const late = service.init(element, OTHER);
    service.destroy();
    expect(await late).toBe(false);
    expect(viewers[2].steps).toEqual(['dispose']);
  });

  it('resolves false when no viewer can be made (no WebGL)', async () => {
    viewerFails = true;
    expect(await service.init(element, PREVIEW)).toBe(false);
    expect(host.requests).toEqual([]);
    await expect(service.loadModel(PREVIEW)).rejects.toThrow('Viewer not initialized');
  });
});

describe('shadowMapSize', () => {
  it.each([
    [16384, 'ANGLE (NVIDIA, GeForce RTX 3060)', 8192],
    [8192, 'Mesa Intel(R) UHD Graphics 620', 8192],
    [4096, 'Adreno (TM) 640', 4096],
    [8192, 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', 2048],
    [16384, 'llvmpipe (LLVM 15.0.6, 256 bits)', 2048],
    [1024, 'llvmpipe (LLVM 15.0.6, 256 bits)', 1024],
  ])('max texture %d on %s -> %d', (max, renderer, size) => {
    expect(shadowMapSize(max, renderer)).toBe(size);
  });
});
