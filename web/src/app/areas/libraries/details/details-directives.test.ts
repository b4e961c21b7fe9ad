import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ExternalLinkMaybeDirective } from './external-link-maybe.directive';
import { FLASH_MS, FlashDirective } from './flash.directive';

@Component({
  imports: [FlashDirective],
  template: `<span [flash]="type()" [flashIfChanged]="value()" [flashOnInit]="onInit"></span>
    <span id="any" [flash]="type()"></span>`,
})
class FlashHost {
  readonly type = signal('A');
  readonly value = signal<string | null>('900');
  onInit = false;
}

describe('flash', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function make(onInit = false) {
    const fixture = TestBed.createComponent(FlashHost);
    fixture.componentInstance.onInit = onInit;
    fixture.detectChanges();
    const span = fixture.nativeElement.querySelector('span') as HTMLElement;
    const flashing = () => span.classList.contains('flash');
    return { fixture, host: fixture.componentInstance, flashing };
  }

  it('flashes for 600 ms when a new trigger brings a changed value, and not otherwise', () => {
    const { fixture, host, flashing } = make();
    expect(flashing()).toBe(false);
    // Another type with the same value: nothing to see.
    host.type.set('B');
    fixture.detectChanges();
    expect(flashing()).toBe(false);
    host.type.set('C');
    host.value.set('1000');
    fixture.detectChanges();
    expect(flashing()).toBe(true);
    vi.advanceTimersByTime(FLASH_MS - 1);
    expect(flashing()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(flashing()).toBe(false);
    // The value alone changing (same type) is no flash.
    host.value.set('1100');
    fixture.detectChanges();
    expect(flashing()).toBe(false);
  });

  it('starts again when a second change comes during a flash', () => {
    const { fixture, host, flashing } = make();
    host.type.set('B');
    host.value.set('1');
    fixture.detectChanges();
    vi.advanceTimersByTime(400);
    host.type.set('C');
    host.value.set('2');
    fixture.detectChanges();
    // Off for a frame, so the animation starts over; then on for 600 ms more.
    vi.advanceTimersByTime(400);
    expect(flashing()).toBe(true);
    vi.advanceTimersByTime(300);
    expect(flashing()).toBe(false);
  });

  it('flashes on first appearance only with flashOnInit; unbound flashIfChanged flashes on every new trigger', () => {
    expect(make(true).flashing()).toBe(true);
    const { fixture, host } = make(false);
    const any = fixture.nativeElement.querySelector('#any') as HTMLElement;
    expect(any.classList).not.toContain('flash');
    host.type.set('B');
    fixture.detectChanges();
    expect(any.classList).toContain('flash');
  });
});

@Component({
  imports: [ExternalLinkMaybeDirective],
  template: `<dd [externalLinkMaybe]="value()" (linkClicked)="clicked.push($event)"></dd>`,
})
class LinkHost {
  readonly value = signal<string | null>(null);
  readonly clicked: string[] = [];
}

describe('externalLinkMaybe', () => {
  it.each<[string | null, string | null]>([
    ['https://example.test/a?b=1', 'https://example.test/a?b=1'],
    ['HTTP://Example.test', 'http://example.test/'],
    ['http', null],
    ['http://', null],
    ['httpx://example.test', null],
    ['javascript:alert(1)', null],
    ['http:javascript:alert(1)', null],
    ['<b>https://example.test</b>', null],
    ['900 mm', null],
    [null, null],
  ])('%j links to %j', (value, href) => {
    const fixture = TestBed.createComponent(LinkHost);
    fixture.componentInstance.value.set(value);
    fixture.detectChanges();
    const dd = fixture.nativeElement.querySelector('dd') as HTMLElement;
    const link = dd.querySelector('a');
    expect(dd.textContent).toBe(value ?? '');
    expect(dd.querySelector('b')).toBeNull();
    if (href === null) {
      expect(link).toBeNull();
      return;
    }
    expect(link!.getAttribute('href')).toBe(href);
    expect(link!.querySelector('i.iconoir-open-new-window')).not.toBeNull();
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link!.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(fixture.componentInstance.clicked).toEqual([href]);
  });

  it('turns a link back into text when the value changes', () => {
    const fixture = TestBed.createComponent(LinkHost);
    fixture.componentInstance.value.set('https://example.test');
    fixture.detectChanges();
    fixture.componentInstance.value.set('plain');
    fixture.detectChanges();
    const dd = fixture.nativeElement.querySelector('dd') as HTMLElement;
    expect(dd.innerHTML).toBe('plain');
  });
});
