import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { BreakdownItem, ImportRecord } from '../project.models';
import { ModelMappedObjectsComponent } from './model-mapped-objects.component';
import { ProjectPieChartComponent, pieOption, pieTooltip } from './project-pie-chart.component';
import { syncBarsOption, syncTooltip } from './sync-history-widget.component';

const item = (
  name: string,
  percent: number,
  color: string,
  extra: Partial<BreakdownItem> = {},
): BreakdownItem => ({
  id: name,
  name,
  carbon: 12000,
  carbonGFA: 12,
  quantities: [],
  dataSources: [],
  percent,
  color,
  ...extra,
});

describe('the donut', () => {
  it('draws a thin ring of rounded slices with a 7° minimum and lightens the others on hover', () => {
    const option = pieOption([item('Walls', 60, '#EA5545'), item('Roofs', -3, '#F46A9B')], false, {
      tooltipBackground: '#111',
      tooltipText: '#fff',
    });
    const [series] = option.series;
    expect(series).toMatchObject({
      name: 'Project Groups',
      radius: ['70%', '81%'],
      minAngle: 7,
      label: { show: false },
      itemStyle: { borderRadius: 9999, borderColor: '#ffffff', borderWidth: 5 },
      emphasis: { focus: 'self' },
    });
    expect(series.data.map((d) => [d.value, d.itemStyle.color, d.blur.itemStyle])).toEqual([
      [60, '#EA5545', { color: '#fbddda', opacity: 1 }],
      [0, '#F46A9B', { color: '#fde1eb', opacity: 1 }],
    ]);
    expect(option.animationDuration).toBe(1000);
    expect(pieOption([], true).animationDuration).toBe(0);
    expect(option.tooltip).toMatchObject({ confine: true, padding: 12, backgroundColor: '#111' });
  });

  it('writes a name with markup into its tooltip as text', () => {
    const html = pieTooltip(item('<img src=x onerror=alert(1)>', 10, '#EA5545'));
    const box = document.createElement('div');
    box.innerHTML = html;
    expect(box.querySelector('img')).toBeNull();
    expect(box.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(box.textContent).toContain('Total CO2: 12 ton CO2e');
    expect(box.textContent).toContain('Percentage: 10 %');
  });

  function mountPie(data: BreakdownItem[]) {
    TestBed.configureTestingModule({});
    const fixture = TestBed.createComponent(ProjectPieChartComponent);
    fixture.componentRef.setInput('data', data);
    fixture.componentRef.setInput('totalCarbon', 100);
    fixture.componentRef.setInput('chartConfig', {
      navigation: { enabled: true },
      disableAnimation: true,
    });
    fixture.detectChanges();
    const clicks: string[] = [];
    const active: (string | null)[] = [];
    fixture.componentInstance.dataClick.subscribe((i) => clicks.push(i.id));
    fixture.componentInstance.activeItem.subscribe((id) => active.push(id));
    return { fixture, clicks, active, chart: () => fixture.componentInstance.instance! };
  }

  it('reacts to a press once, however often the data was redrawn, and follows the hover', () => {
    const t = mountPie([item('Walls', 60, '#EA5545')]);
    const first = t.chart();
    t.fixture.componentRef.setInput('data', [
      item('Walls', 50, '#EA5545'),
      item('Floors', 50, '#F46A9B'),
    ]);
    t.fixture.detectChanges();
    t.fixture.componentRef.setInput('data', [
      item('Floors', 70, '#EA5545'),
      item('Walls', 30, '#F46A9B'),
    ]);
    t.fixture.detectChanges();
    expect(t.chart()).toBe(first);
    // The events the chart itself raises for a slice (its own pointer handling is not in jsdom).
    const fire = (type: string, params: object) => first.trigger(type, params as never);
    fire('click', { dataIndex: 1 });
    expect(t.clicks).toEqual(['Walls']);
    fire('mouseover', { dataIndex: 0 });
    fire('mouseout', {});
    expect(t.active).toEqual(['Floors', null]);
  });

  it('is disposed with the component', () => {
    const t = mountPie([item('Walls', 60, '#EA5545')]);
    const chart = t.chart();
    t.fixture.destroy();
    expect(chart.isDisposed()).toBe(true);
  });
});

describe('the sync widget', () => {
  const rec = (r: Partial<ImportRecord>): ImportRecord => ({ id: 'i', status: 'DONE', ...r });

  it('draws the first five syncs in their order, dated in US English', () => {
    const records = [1, 2, 3, 4, 5, 6].map((d) =>
      rec({ updatedAt: `2026-12-${String(10 + d).padStart(2, '0')}T12:00:00Z`, carbonGFA: d }),
    );
    const option = syncBarsOption(records.slice(0, 5));
    expect(option.xAxis.data).toEqual(['Dec 11', 'Dec 12', 'Dec 13', 'Dec 14', 'Dec 15']);
    expect(option.series[0]).toMatchObject({
      barWidth: 8,
      itemStyle: { color: '#A2A2A2', borderRadius: 2 },
      emphasis: { itemStyle: { color: '#32775C' } },
    });
    expect(option.xAxis.axisLabel).toMatchObject({ color: '#696969', fontSize: 10, interval: 0 });
  });

  it.each([
    [
      { carbon: 150000, carbonGFA: 150, mappedObjects: 3, unmappedObjects: 1 },
      ['Total CO2: 150 ton CO2e', 'Total CO2/m2 (GFA): 150 kg', 'Model View Matched Objects: 75%'],
      [],
    ],
    [{ carbon: null, carbonGFA: 12 }, ['Total CO2/m2 (GFA): 12 kg'], ['Total CO2:', 'Matched']],
    [
      { mappedObjects: 0, unmappedObjects: 0 },
      ['Model View Matched Objects: -%'],
      ['NaN', 'Total CO2'],
    ],
  ])('lists only the figures a sync has: %o', (fields, present, absent) => {
    const text = syncTooltip(rec({ updatedAt: '2026-12-14T13:05:00', ...fields }));
    expect(text).toContain('Dec 14, 2026, 13:05');
    for (const p of present) expect(text).toContain(p);
    for (const a of absent) expect(text).not.toContain(a);
  });
});

describe('the matched-elements card', () => {
  it.each([
    [0, 0, '-'],
    [0, 10, '0%'],
    [30, 10, '75%'],
    [null, null, '-'],
  ])('shows %o of %o matched as %s', (matched, unmatched, text) => {
    TestBed.configureTestingModule({ providers: [provideTranslateService(), provideRouter([])] });
    const fixture = TestBed.createComponent(ModelMappedObjectsComponent);
    fixture.componentRef.setInput('matchedObjects', matched);
    fixture.componentRef.setInput('unmatchedObjects', unmatched);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector('[data-testid="matched-share"]')!.textContent!.trim()).toBe(text);
    expect(el.textContent).not.toMatch(/NaN|Infinity/);
  });
});
