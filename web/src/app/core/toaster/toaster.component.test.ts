import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { ToasterComponent } from './toaster.component';
import { TOAST_AUTO_CLOSE_MS, ToasterService } from './toaster.service';

@Component({
  imports: [ToasterComponent],
  template: `<orvel-toaster [controlsTimers]="controls()" />`,
})
class Host {
  readonly controls = signal(true);
}

describe('ToasterComponent timers', () => {
  let toaster: ToasterService;

  beforeEach(() => {
    vi.useFakeTimers();
    TestBed.configureTestingModule({ providers: [provideTranslateService({ lang: 'en' })] });
    toaster = TestBed.inject(ToasterService);
  });

  afterEach(() => vi.useRealTimers());

  function render() {
    const fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    const stack = fixture.nativeElement.querySelector('orvel-toaster') as HTMLElement;
    return { fixture, stack, tick: () => fixture.detectChanges() };
  }
  const titles = () => toaster.toasts().map((t) => t.title);

  it('runs only the front toast; hovering holds it, leaving gives it a fresh 5 s', () => {
    const { stack, tick } = render();
    toaster.showToast({ type: 'info', title: 'older' });
    vi.advanceTimersByTime(2000);
    toaster.showToast({ type: 'info', title: 'newer' });
    tick();
    vi.advanceTimersByTime(4000);
    // The older one would have closed by now had it kept running.
    expect(titles()).toEqual(['older', 'newer']);

    stack.dispatchEvent(new MouseEvent('mouseenter'));
    tick();
    vi.advanceTimersByTime(10_000);
    expect(titles()).toEqual(['older', 'newer']);

    stack.dispatchEvent(new MouseEvent('mouseleave'));
    tick();
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS - 1);
    expect(titles()).toEqual(['older', 'newer']);
    vi.advanceTimersByTime(1);
    tick();
    expect(titles()).toEqual(['older']);
    // The older toast is in front now, with a whole 5 s of its own.
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS - 1);
    expect(titles()).toEqual(['older']);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual([]);
  });

  it('a stack that does not control the timers leaves them alone', () => {
    const { fixture, tick } = render();
    fixture.componentInstance.controls.set(false);
    tick();
    toaster.showToast({ type: 'info', title: 'a' });
    toaster.showToast({ type: 'info', title: 'b' });
    tick();
    vi.advanceTimersByTime(TOAST_AUTO_CLOSE_MS);
    expect(titles()).toEqual([]);
  });

  it('shows plain text as text and the close button unless hidden', () => {
    const { stack, tick } = render();
    toaster.showToast({ type: 'alert', title: '<b>name</b>', body: 'x' });
    toaster.showToast({ type: 'loading', title: 'busy' });
    tick();
    const [front, behind] = Array.from(stack.querySelectorAll('.toast'));
    expect(front.querySelector('.close')).toBeNull();
    expect(behind.querySelector('.title')!.textContent).toBe('<b>name</b>');
    expect(behind.querySelector('b')).toBeNull();
    expect(behind.querySelector('.close')).not.toBeNull();
  });
});
