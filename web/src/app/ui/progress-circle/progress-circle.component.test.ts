import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ProgressCircleComponent } from './progress-circle.component';

@Component({
  imports: [ProgressCircleComponent],
  template: `<progress-circle [value]="value()" width="2.5rem" [progressColor]="color()" />`,
})
class HostComponent {
  readonly value = signal(42);
  readonly color = signal('#df1c41');
}

describe('ProgressCircleComponent', () => {
  function render() {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    const el = fixture.nativeElement.querySelector('progress-circle') as HTMLElement;
    const arc = () => el.querySelector('circle.arc') as SVGCircleElement;
    return { fixture, el, arc, label: () => el.querySelector('.label')!.textContent!.trim() };
  }

  it('draws the share of the ring in the given colour with the percentage', () => {
    const { el, arc, label } = render();
    expect(label()).toBe('42%');
    expect(arc().getAttribute('stroke-dashoffset')).toBe('58');
    expect(arc().getAttribute('stroke')).toBe('#df1c41');
    expect(el.style.width).toBe('2.5rem');
    expect(el.style.height).toBe('5rem');
  });

  it.each([
    [0, '100', true],
    [100, '0', false],
    [130, '0', false],
    [-5, '100', true],
  ])('value %d: dash offset %s, arc hidden %s', (value, offset, hidden) => {
    const { fixture, arc, label } = render();
    fixture.componentInstance.value.set(value);
    fixture.detectChanges();
    expect(arc().getAttribute('stroke-dashoffset')).toBe(offset);
    expect(arc().classList.contains('empty')).toBe(hidden);
    expect(label()).toBe(`${value}%`);
  });
});
