import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslateService } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { TEST_CONFIG } from '../../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide } from '../../../testing/scripted-far-side';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectStore } from '../project/project.store';
import { DataSource } from '../project.models';
import { createChart } from './charts';
import { ClimateDataSourcesComponent } from './climate-data-sources.component';
import { HelpModalsComponent, HelpVariant, helpContent } from './help-modals.component';
import { ProjectProgressBarComponent } from './project-progress-bar.component';

beforeAll(stubModalDialogs);

let sent: TelemetryEvent[];

function configure(translations: Record<string, string> = {}) {
  TestBed.configureTestingModule({
    providers: [
      ...farSideTestProviders(new ScriptedFarSide()),
      { provide: ProjectStore, useValue: { project: signal({ id: 'p1', name: 'Tower' }) } },
    ],
  });
  TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
  const translate = TestBed.inject(TranslateService);
  translate.setTranslation('en', translations);
  translate.use('en');
  sent = [];
  vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
  return translate;
}

afterEach(() => document.body.replaceChildren());

describe('help texts', () => {
  const table = {
    'project.overview.type-help-modal.type-category.title': 'Change {{ typeName }}',
    'project.overview.type-help-modal.type-category.description': 'In {{ categoryName }}',
    'project.overview.type-help-modal.type-category.accordion-header': 'How',
    'project.overview.type-help-modal.type-category.accordion-step-1.title': 'Step one',
    'project.overview.type-help-modal.type-category.accordion-step-1.body':
      'Select <b>{{ typeName }}</b>\nin {{ categoryName }}',
    'project.overview.type-help-modal.type-category.accordion-step-2.body': 'Edit {{ typeName }}',
    'project.overview.type-help-modal.type-category.accordion-step-3.body': 'Sync {{ typeName }}',
  };

  it('escape the type and category names that go into the steps, and keep line breaks', () => {
    const translate = configure(table);
    const names = { typeName: '<img src=x onerror=alert(1)>', categoryName: 'A & "B"' };
    const content = helpContent(translate, 'typeCategoryChange', names);
    expect(content.steps[0].html).toBe(
      'Select <b>&lt;img src=x onerror=alert(1)&gt;</b><br />in A &amp; &quot;B&quot;',
    );
    expect(content.steps[1].html).toBe('Edit &lt;img src=x onerror=alert(1)&gt;');
    expect(content.steps[2].html).toBe('Sync &lt;img src=x onerror=alert(1)&gt;');
    // The description is shown as text, so the name goes in as it is.
    expect(content.description).toBe('In A & "B"');
    expect(content.header).toBe('How');
  });

  it.each<[HelpVariant, string]>([
    ['typeCategoriesChange', 'project.overview.category-help-modal.type-category.title'],
    ['excludeTypes', 'project.overview.category-help-modal.exclude-types.title'],
    ['typeCategoryChange', 'project.overview.type-help-modal.type-category.title'],
    ['excludeElement', 'project.overview.type-help-modal.exclude-element.title'],
  ])('variant %s reads its texts under %s', (variant, titleKey) => {
    const translate = configure();
    expect(helpContent(translate, variant, { typeName: '', categoryName: '' }).title).toBe(
      titleKey,
    );
  });

  @Component({
    imports: [HelpModalsComponent],
    template: `<help-modals
      typeName="<img src=x onerror=alert(1)>"
      categoryName="Walls"
      changeVariant="typeCategoryChange"
      excludeVariant="excludeElement"
    />`,
  })
  class Host {}

  it('open from the menu with the steps collapsed, the markup shown escaped', async () => {
    configure(table);
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const dialog = el.querySelector('dialog')!;
    expect(dialog.hasAttribute('open')).toBe(false);
    el.querySelector<HTMLButtonElement>('orvel-dropdown button')!.click();
    fixture.detectChanges();
    await fixture.whenStable();
    const entries = [...document.querySelectorAll<HTMLElement>('orvel-dropdown [role=option]')];
    expect(entries.map((e) => e.textContent!.trim())).toEqual([
      'project.overview.help-button.change-type-category',
      'project.overview.help-button.exclude-type',
    ]);
    entries[0].click();
    fixture.detectChanges();
    await fixture.whenStable();
    expect(dialog.hasAttribute('open')).toBe(true);
    expect(dialog.querySelector('h2')?.textContent).toContain('Change');
    expect(dialog.querySelector('ol')).toBeNull();
    dialog.querySelector<HTMLButtonElement>('orvel-accordion button')!.click();
    fixture.detectChanges();
    const steps = dialog.querySelectorAll('ol li p');
    expect(steps).toHaveLength(3);
    expect(steps[0].querySelector('b')?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(steps[0].querySelector('br')).not.toBeNull();
    expect(dialog.querySelector('img[src="x"]')).toBeNull();
  });
});

describe('climate-data-sources', () => {
  @Component({
    imports: [ClimateDataSourcesComponent],
    template: `<climate-data-sources [sourcesList]="sources()" [isLoading]="loading()" />`,
  })
  class Host {
    readonly sources = signal<DataSource[] | null>(null);
    readonly loading = signal(false);
  }

  async function setup(sources: DataSource[] | null) {
    configure({
      'project.overview.climate-data-sources.title-generic-2': 'Generic data',
      'project.overview.climate-data-sources.list-title.generic': 'Generic ({{ percentage }}%)',
      'project.overview.climate-data-sources.list-title.specific': 'Specific ({{ percentage }}%)',
    });
    const fixture = TestBed.createComponent(Host);
    fixture.componentInstance.sources.set(sources);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const rows = (root: Element) =>
      [...root.querySelectorAll('li')].map((li) =>
        [
          li.querySelector('.name')!.textContent!.trim(),
          li.querySelector('.share')!.textContent!.trim(),
        ].join(' '),
      );
    return { fixture, el, rows };
  }

  it('merges the generic sources into one row and lists the specific ones', async () => {
    const { el, rows, fixture } = await setup([
      { name: 'Generic A', percentage: 0.25, generic: true },
      { name: 'Generic B', percentage: 0.125, generic: true },
      { name: '<b>Maker</b>', logo: 'https://logo.test/m.png', percentage: 0.6, generic: false },
      { name: 'Other maker', percentage: 0.025, generic: false },
    ]);
    expect(rows(el.querySelector('sources-list.generic')!)).toEqual(['Generic data 38%']);
    expect(rows(el.querySelector('sources-list.specific')!)).toEqual([
      '<b>Maker</b> 60%',
      'Other maker 3%',
    ]);
    expect(el.querySelector('img[src$="earth.svg"]')).toBeNull();

    el.querySelector<HTMLButtonElement>('sources-list.specific button')!.click();
    fixture.detectChanges();
    await fixture.whenStable();
    const dialog = el.querySelector('dialog')!;
    expect(dialog.hasAttribute('open')).toBe(true);
    expect(dialog.querySelector('.list-title')?.textContent?.trim()).toBe('Specific (63%)');
    expect(rows(dialog)).toEqual(['<b>Maker</b> 60%', 'Other maker 3%']);
    expect(dialog.querySelector('sources-list button')).toBeNull();
    expect(sent.map((e) => ({ ...e }))).toEqual([
      { eventName: 'Project_Climate_Source_Clicked', project_id: 'p1', type: 'specific' },
    ]);
  });

  it('shows the earth picture without sources, and placeholders while loading', async () => {
    const { el, fixture } = await setup(null);
    expect(el.querySelector('img')?.getAttribute('src')).toBe('assets/illustrations/earth.svg');
    expect(el.textContent).toContain('project.overview.climate-data-sources.no-data');
    fixture.componentInstance.loading.set(true);
    fixture.detectChanges();
    expect(el.querySelector('img')).toBeNull();
    expect(el.querySelector('[aria-busy=true]')).not.toBeNull();
  });
});

describe('project-progress-bar', () => {
  @Component({
    imports: [ProjectProgressBarComponent],
    template: `<project-progress-bar
      [value]="value()"
      [showValueNumber]="true"
      description="Budget"
    />`,
  })
  class Host {
    readonly value = signal(0);
  }

  it.each([
    [42.4, '42.4%', '42%'],
    [150, '100%', '150%'],
    [-5, '0%', '-5%'],
    [NaN, '0%', '%'],
  ])('value %d draws a bar %s wide and reads %s', (value, width, text) => {
    configure();
    const fixture = TestBed.createComponent(Host);
    fixture.componentInstance.value.set(value);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector<HTMLElement>('.bar')!.style.width).toBe(width);
    expect(el.querySelector('.label')!.textContent).toContain(text);
  });
});

describe('createChart', () => {
  it('draws a pie and bars as SVG in the given colours', () => {
    const host = document.createElement('div');
    Object.defineProperty(host, 'clientWidth', { value: 300 });
    Object.defineProperty(host, 'clientHeight', { value: 200 });
    document.body.appendChild(host);
    const chart = createChart(host);
    chart.setOption({
      animation: false,
      xAxis: { type: 'category', data: ['a', 'b'] },
      yAxis: { type: 'value' },
      tooltip: {},
      series: [
        {
          type: 'pie',
          radius: ['70%', '81%'],
          data: [
            { value: 3, itemStyle: { color: '#EA5545' } },
            { value: 1, itemStyle: { color: '#F46A9B' } },
          ],
        },
        {
          type: 'bar',
          data: [1, 2],
          itemStyle: { color: '#32775C' },
          markLine: { data: [{ yAxis: 1.5 }] },
        },
      ],
    });
    const svg = host.querySelector('svg')!;
    expect(svg).not.toBeNull();
    const fills = [...svg.querySelectorAll('path')].map((p) =>
      p.getAttribute('fill')?.toUpperCase(),
    );
    expect(fills).toContain('#EA5545');
    expect(fills).toContain('#F46A9B');
    expect(fills).toContain('#32775C');
    chart.dispose();
    expect(host.querySelector('svg')).toBeNull();
  });
});
