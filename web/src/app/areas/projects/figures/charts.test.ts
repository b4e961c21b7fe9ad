import { Component, ElementRef, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { getInstanceByDom } from 'echarts/core';
import { chartInElement } from './charts';

@Component({
  template: `@if (shown()) {
    <div #chart style="width: 100px; height: 100px"></div>
  }`,
})
class ChartCardComponent {
  readonly shown = signal(true);
  readonly value = signal(1);
  readonly chartHost = viewChild<ElementRef<HTMLElement>>('chart');
  readonly chart = chartInElement(this.chartHost, () => ({
    series: [{ type: 'pie', data: [{ value: this.value() }] }],
  }));
}

describe('a chart kept in an element that comes and goes', () => {
  it('is drawn, redrawn, disposed with its element, made again in a new one and disposed with the card', () => {
    const fixture = TestBed.createComponent(ChartCardComponent);
    const card = fixture.componentInstance;
    const element = () => (fixture.nativeElement as HTMLElement).querySelector('div');
    fixture.detectChanges();
    const first = card.chart()!;
    expect(first).toBeTruthy();
    expect(getInstanceByDom(element()!)).toBe(first);

    card.value.set(2);
    fixture.detectChanges();
    expect(card.chart()).toBe(first);
    const series = first.getOption()['series'] as { data: { value: number }[] }[];
    expect(series[0].data[0].value).toBe(2);

    card.shown.set(false);
    fixture.detectChanges();
    expect(card.chart()).toBeNull();
    expect(first.isDisposed()).toBe(true);

    card.shown.set(true);
    fixture.detectChanges();
    const second = card.chart()!;
    expect(second).not.toBe(first);
    expect(getInstanceByDom(element()!)).toBe(second);

    fixture.destroy();
    expect(second.isDisposed()).toBe(true);
  });
});
