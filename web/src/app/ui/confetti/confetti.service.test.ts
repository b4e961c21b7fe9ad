import { TestBed } from '@angular/core/testing';
import { ConfettiService } from './confetti.service';

describe('ConfettiService', () => {
  let fills: { style: string; count: number }[];
  let service: ConfettiService;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    fills = [];
    // jsdom has no 2D context; record what a frame draws instead.
    const ctx = {
      clearRect: () => fills.push({ style: 'clear', count: 0 }),
      save: () => {},
      restore: () => {},
      translate: () => {},
      rotate: () => {},
      fillStyle: '',
      fillRect() {
        fills.push({ style: this.fillStyle, count: 1 });
      },
    };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(
      ctx as unknown as CanvasRenderingContext2D,
    );
    Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 600, configurable: true });
    service = TestBed.inject(ConfettiService);
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.querySelectorAll('canvas').forEach((c) => c.remove());
  });

  const canvases = () => document.querySelectorAll('canvas');
  /** Rectangles drawn in the latest frame. */
  const lastFrame = () => fills.slice(fills.map((f) => f.style).lastIndexOf('clear') + 1);

  it('creates one canvas on the first burst, at twice the window size, over the page', () => {
    expect(canvases()).toHaveLength(0);
    service.fire(500, 300);
    const [canvas] = canvases();
    expect(canvases()).toHaveLength(1);
    expect([canvas.width, canvas.height]).toEqual([2000, 1200]);
    expect(canvas.style.position).toBe('fixed');
    expect(canvas.style.pointerEvents).toBe('none');
    expect(canvas.style.zIndex).toBe('100');

    vi.advanceTimersByTime(50);
    expect(lastFrame()).toHaveLength(100);
    expect(lastFrame().every((f) => /^hsla\([\d.]+, 90%, 65%, 1\)$/.test(f.style))).toBe(true);
  });

  it('adds a second burst to the same canvas', () => {
    service.fire(100, 100);
    vi.advanceTimersByTime(50);
    service.fireFromElement({
      getBoundingClientRect: () => ({ left: 10, top: 20, width: 100, height: 40 }) as DOMRect,
    } as Element);
    vi.advanceTimersByTime(50);
    expect(canvases()).toHaveLength(1);
    expect(lastFrame()).toHaveLength(200);
  });

  it('follows the window size while particles fly', () => {
    service.fire(500, 300);
    Object.defineProperty(window, 'innerWidth', { value: 640, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 480, configurable: true });
    window.dispatchEvent(new Event('resize'));
    const [canvas] = canvases();
    expect([canvas.width, canvas.height]).toEqual([1280, 960]);
  });

  it('removes the canvas once the last particle has fallen out of view, and starts afresh', () => {
    service.fire(500, 300);
    vi.advanceTimersByTime(2000);
    expect(canvases()).toHaveLength(1);
    // Upward launches at full power climb for a while; all land within a minute.
    vi.advanceTimersByTime(60_000);
    expect(canvases()).toHaveLength(0);

    const removeListener = vi.spyOn(window, 'removeEventListener');
    service.fire(10, 10);
    expect(canvases()).toHaveLength(1);
    vi.advanceTimersByTime(60_000);
    expect(canvases()).toHaveLength(0);
    expect(removeListener).toHaveBeenCalledWith('resize', expect.any(Function));
  });
});
