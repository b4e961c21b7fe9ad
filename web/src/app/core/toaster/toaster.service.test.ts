import { TestBed } from '@angular/core/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { escapeHtml, toastMarkup } from './toast-markup';
import { TOAST_AUTO_CLOSE_MS, ToastInput, ToasterService } from './toaster.service';

describe('ToasterService', () => {
  let toaster: ToasterService;
  const ids = () => toaster.toasts().map((t) => t.id);

  beforeEach(() => {
    vi.useFakeTimers();
    TestBed.configureTestingModule({});
    toaster = TestBed.inject(ToasterService);
  });

  afterEach(() => vi.useRealTimers());

  it.each<[string, ToastInput, boolean, boolean]>([
    ['alert', { type: 'alert', title: 'x' }, false, true],
    ['loading', { type: 'loading', title: 'x' }, true, true],
    ['loading that stays', { type: 'loading', title: 'x', autoClose: false }, true, false],
    [
      'info with its close button hidden',
      { type: 'info', title: 'x', hideCloseButton: true },
      true,
      true,
    ],
  ])('defaults of a new %s toast', (_, input, hideCloseButton, autoClose) => {
    const id = toaster.showToast(input);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(toaster.toasts()[0]).toMatchObject({ hideCloseButton, autoClose });
  });

  it('closes an auto-closing toast after 5 s and keeps one that is not', () => {
    const closing = toaster.showToast({ type: 'success', title: 'done' });
    const staying = toaster.showToast({ type: 'loading', title: 'busy', autoClose: false });
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS - 1);
    expect(ids()).toEqual([closing, staying]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([staying]);
    vi.advanceTimersByTime(60_000);
    expect(ids()).toEqual([staying]);
  });

  it('restarts the timer on an update and keeps only one pending timer', () => {
    const id = toaster.showToast({ type: 'loading', title: 'busy', autoClose: false });
    vi.advanceTimersByTime(3000);
    toaster.updateToast(id, { type: 'success', title: 'ok' });
    vi.advanceTimersByTime(3000);
    // A second update restarts rather than adds a timer.
    toaster.updateToast(id, { title: 'still ok' });
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS - 1);
    expect(toaster.toasts()[0]).toMatchObject({ title: 'still ok', type: 'success' });
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it('an update falls back to the defaults for what it does not name', () => {
    const id = toaster.showToast({
      type: 'info',
      title: 'a',
      autoClose: false,
      hideCloseButton: true,
    });
    toaster.updateToast(id, { type: 'loading' });
    expect(toaster.toasts()[0]).toMatchObject({ autoClose: true, hideCloseButton: true });
    toaster.updateToast(id, { type: 'alert' });
    expect(toaster.toasts()[0]).toMatchObject({ autoClose: true, hideCloseButton: false });
  });

  it('holds a hovered toast for 10 s, then gives it a fresh 5 s', () => {
    const id = toaster.showToast({ type: 'info', title: 'hover me' });
    vi.advanceTimersByTime(4000);
    toaster.pauseAutoClose(id);
    vi.advanceTimersByTime(10_000);
    expect(ids()).toEqual([id]);
    toaster.resumeAutoClose(id);
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS - 1);
    expect(ids()).toEqual([id]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it('resuming twice does not add a timer, and a paused toast stays paused through an update', () => {
    const id = toaster.showToast({ type: 'info', title: 'x' });
    toaster.resumeAutoClose(id);
    toaster.resumeAutoClose(id);
    expect(vi.getTimerCount()).toBe(1);
    toaster.pauseAutoClose(id);
    toaster.updateToast(id, { title: 'y' });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('reports each dismissal once; updating a closed toast changes nothing', () => {
    const dismissed: string[] = [];
    toaster.dismissed$.subscribe((id) => dismissed.push(id));
    const a = toaster.showToast({ type: 'info', title: 'a' });
    const b = toaster.showToast({ type: 'info', title: 'b', autoClose: false });
    toaster.dismiss(b);
    toaster.dismiss(b);
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS);
    expect(dismissed).toEqual([b, a]);
    toaster.updateToast(b, { title: 'back?' });
    expect(ids()).toEqual([]);
  });
});

describe('toastMarkup', () => {
  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [provideTranslateService({ lang: 'en' })] });
    TestBed.inject(TranslateService).setTranslation('en', {
      opened: '<b>{{ name }}</b> is open',
    });
  });

  it('escapes every interpolated value and keeps the table markup', () => {
    const markup = toastMarkup(TestBed.inject(TranslateService), 'opened', {
      name: '<img src=x onerror=alert(1)>&"\'',
    });
    expect(markup.html).toBe('<b>&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;</b> is open');
  });

  it('escapes a key without an entry, shown as itself', () => {
    const markup = toastMarkup(TestBed.inject(TranslateService), 'no.<such>.key');
    expect(markup.html).toBe('no.&lt;such&gt;.key');
  });

  it('escapeHtml leaves plain text alone', () => {
    expect(escapeHtml('Office Tower.rvt')).toBe('Office Tower.rvt');
  });
});
