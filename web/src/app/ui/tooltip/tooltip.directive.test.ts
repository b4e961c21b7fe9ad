import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TooltipDirective, TOOLTIP_DELAY_MS } from './tooltip.directive';

@Component({
  imports: [TooltipDirective],
  template: `
    <button class="plain" [tooltip]="text()">a</button>
    <button class="delayed" tooltip="later" t-delay>b</button>
    <button class="forced" tooltip="forced" [t-show]="forced()">c</button>
    <button class="markup" tooltip="" [t-html]="html">d</button>
  `,
})
class Host {
  readonly text = signal('<img src=x onerror=alert(1)>');
  readonly forced = signal<boolean | undefined>(undefined);
  readonly html = '<b>bold</b><img src="x" onerror="alert(1)">';
}

describe('[tooltip]', () => {
  afterEach(() => vi.useRealTimers());

  function setup() {
    const fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const hover = (selector: string, type = 'mouseenter') =>
      el.querySelector(selector)!.dispatchEvent(new MouseEvent(type));
    const shown = () =>
      Array.from(document.querySelectorAll<HTMLElement>('app-tooltip')).filter((t) => !t.hidden);
    return { fixture, hover, shown };
  }

  it('shows the text as text on hover and hides it on leave', () => {
    const { hover, shown } = setup();
    hover('.plain');
    expect(shown().map((t) => t.textContent!.trim())).toEqual(['<img src=x onerror=alert(1)>']);
    expect(shown()[0].querySelector('img')).toBeNull();
    hover('.plain', 'mouseleave');
    expect(shown()).toEqual([]);
  });

  it('renders markup only from t-html, through the sanitiser', () => {
    const { hover, shown } = setup();
    hover('.markup');
    const tip = shown()[0];
    expect(tip.querySelector('b')!.textContent).toBe('bold');
    expect(tip.querySelector('img')?.getAttribute('onerror') ?? null).toBeNull();
  });

  it('waits 500 ms with t-delay, and a leave before then cancels it', () => {
    vi.useFakeTimers();
    const { hover, shown } = setup();
    hover('.delayed');
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1);
    expect(shown()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(shown().length).toBe(1);

    hover('.delayed', 'mouseleave');
    hover('.delayed');
    vi.advanceTimersByTime(100);
    hover('.delayed', 'mouseleave');
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(shown()).toEqual([]);
  });

  it('follows t-show over the hover, and goes away with its host', () => {
    const { fixture, hover, shown } = setup();
    fixture.componentInstance.forced.set(true);
    fixture.detectChanges();
    expect(shown().map((t) => t.textContent!.trim())).toEqual(['forced']);
    hover('.forced', 'mouseleave');
    expect(shown().length).toBe(1);

    fixture.componentInstance.forced.set(false);
    fixture.detectChanges();
    hover('.forced');
    expect(shown()).toEqual([]);

    fixture.componentInstance.forced.set(true);
    fixture.detectChanges();
    fixture.destroy();
    expect(document.querySelectorAll('app-tooltip').length).toBe(0);
  });
});
