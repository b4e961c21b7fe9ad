import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { farSideTestProviders, ScriptedFarSide } from '../../../testing/scripted-far-side';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectStore } from '../project/project.store';
import { BreakdownItem } from '../project.models';
import { ProjectDataTableComponent, quantityText } from './project-data-table.component';
import { initialSort, nextSort, sortRows } from './table-sort';

beforeAll(stubModalDialogs);

describe('table sort rules', () => {
  it('starts on carbon per m², highest first; the descending column turns round, any other press sorts descending', () => {
    let sort = initialSort<'name' | 'carbonGFA' | 'carbon'>('carbonGFA');
    expect(sort).toEqual({ column: 'carbonGFA', direction: 'desc' });
    const presses: ['name' | 'carbonGFA' | 'carbon', string][] = [
      ['carbonGFA', 'carbonGFA asc'],
      ['carbonGFA', 'carbonGFA desc'],
      ['name', 'name desc'],
      ['name', 'name asc'],
      ['carbon', 'carbon desc'],
      ['carbon', 'carbon asc'],
      ['name', 'name desc'],
    ];
    for (const [column, expected] of presses) {
      sort = nextSort(sort, column);
      expect(`${sort.column} ${sort.direction}`).toBe(expected);
    }
  });

  it('compares names by character codes and numbers as numbers, missing ones as 0', () => {
    const rows = [
      { name: 'a', carbon: 5 },
      { name: 'Z', carbon: null },
      { name: 'é', carbon: -1 },
      { name: 'z', carbon: 10 },
      { name: 'B', carbon: NaN },
    ];
    const names = (r: typeof rows) => r.map((x) => x.name).join('');
    expect(names(sortRows(rows, { column: 'name', direction: 'asc' }))).toBe('BZazé');
    expect(names(sortRows(rows, { column: 'name', direction: 'desc' }))).toBe('ézaZB');
    // Equal values keep their order.
    expect(names(sortRows(rows, { column: 'carbon', direction: 'desc' }))).toBe('zaZBé');
    expect(names(sortRows(rows, { column: 'carbon', direction: 'asc' }))).toBe('éZBaz');
    expect(names(rows)).toBe('aZézB');
  });
});

describe('quantityText', () => {
  it('writes each amount with its unit, joined by commas', () => {
    expect(
      quantityText([
        { amount: 12345.4, unit: 'm²' },
        { amount: 0.05, unit: 'pcs' },
      ]),
    ).toBe('12\u00a0345 m², 0.05 pcs');
    expect(quantityText(null)).toBe('');
  });
});

const item = (name: string, carbonGFA: number, carbon: number): BreakdownItem => ({
  id: name,
  name,
  carbon,
  carbonGFA,
  quantities: [{ amount: 2, unit: 'm²' }],
  dataSources: [
    { name: 'Generic DB', percentage: 0.5, generic: true },
    { name: 'Maker <b>', logo: 'https://logo.test/m.png', percentage: 0.5, generic: false },
  ],
  percent: 0,
  color: '#EA5545',
});

// Arrives as the service lists it: carbon per m², highest first.
const DATA = [
  item('Walls', 30, 1000),
  item('Béton', 20, 5000),
  item('floors', 10, 3000),
  item('<img src=x onerror=alert(1)>', 5, 10),
];

@Component({
  imports: [ProjectDataTableComponent],
  template: `
    <project-data-table
      [data]="data()"
      title="Categories"
      name="Category"
      [isLoading]="loading()"
      [enableSearch]="true"
      [navigateOnClick]="navigate()"
      [showBackButton]="true"
      (itemClicked)="clicked.push($event)"
    />
  `,
})
class Host {
  readonly data = signal(DATA);
  readonly loading = signal(false);
  readonly navigate = signal(true);
  readonly clicked: BreakdownItem[] = [];
}

describe('project-data-table', () => {
  let sent: TelemetryEvent[];

  async function setup() {
    const far = new ScriptedFarSide();
    far.host.handlers['open_external_url'] = () => null;
    TestBed.configureTestingModule({
      providers: [
        ...farSideTestProviders(far, [{ path: '**', children: [] }]),
        { provide: ProjectStore, useValue: { project: signal({ id: 'p1', name: 'Tower' }) } },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    sent = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    const fixture = TestBed.createComponent(Host);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const names = () =>
      [...el.querySelectorAll('tbody tr:not(.placeholder) td.name .text')].map((n) =>
        n.textContent!.trim(),
      );
    const header = (i: number) => el.querySelectorAll<HTMLButtonElement>('th button.sort')[i];
    const press = async (target: HTMLElement) => {
      target.click();
      fixture.detectChanges();
      await fixture.whenStable();
    };
    const type = async (text: string) => {
      const field = el.querySelector<HTMLInputElement>('orvel-search input')!;
      field.value = text;
      field.dispatchEvent(new Event('input'));
      fixture.detectChanges();
      await fixture.whenStable();
    };
    return { fixture, far, el, names, header, press, type, host: fixture.componentInstance };
  }

  afterEach(() => document.body.replaceChildren());

  it('starts in the order the list arrives and sorts by the pressed column', async () => {
    const { names, header, press, el } = await setup();
    expect(names()).toEqual(['Walls', 'Béton', 'floors', '<img src=x onerror=alert(1)>']);
    expect(el.querySelector('th[aria-sort]')?.getAttribute('aria-sort')).toBe('descending');
    await press(header(1)); // CO₂e/m², sorted descending -> ascending
    expect(names()).toEqual(['<img src=x onerror=alert(1)>', 'floors', 'Béton', 'Walls']);
    await press(header(2)); // climate impact -> descending
    expect(names()).toEqual(['Béton', 'floors', 'Walls', '<img src=x onerror=alert(1)>']);
    await press(header(0)); // names by character codes, descending
    expect(names()).toEqual(['floors', 'Walls', 'Béton', '<img src=x onerror=alert(1)>']);
    await press(header(0));
    expect(names()).toEqual(['<img src=x onerror=alert(1)>', 'Béton', 'Walls', 'floors']);
    // Names are text, never markup.
    expect(el.querySelector('tbody img[src="x"]')).toBeNull();
  });

  it('shows the figures, quantities and sources of a row', async () => {
    const { el } = await setup();
    const cells = [...el.querySelectorAll('tbody tr')[1].querySelectorAll('td')].map((c) =>
      c.textContent!.trim(),
    );
    expect(cells.slice(0, 4)).toEqual(['Béton', '20 kg CO2e', '5 ton CO2e', '2 m²']);
    const sources = el.querySelectorAll('tbody tr')[1].querySelector('td.sources')!;
    expect(sources.querySelectorAll('.iconoir-database')).toHaveLength(1);
    expect(sources.querySelector('img')?.getAttribute('src')).toBe('https://logo.test/m.png');
  });

  it('searches names with diacritics removed, and clears the search from the empty result', async () => {
    const { names, type, el, fixture } = await setup();
    await type('  BETON ');
    expect(names()).toEqual(['Béton']);
    await type('é');
    expect(names()).toEqual(['Béton']);
    await type('roof');
    expect(names()).toEqual([]);
    const empty = el.querySelector('empty-search-result');
    expect(empty?.textContent).toContain('"roof"');
    empty!.querySelector('button')!.click();
    fixture.detectChanges();
    await fixture.whenStable();
    expect(names()).toHaveLength(4);
    expect(el.querySelector('empty-search-result')).toBeNull();
    expect(document.activeElement).toBe(el.querySelector('orvel-search input'));
  });

  it('shows ten placeholder rows while loading', async () => {
    const { el, fixture, host } = await setup();
    host.loading.set(true);
    fixture.detectChanges();
    expect(el.querySelectorAll('tbody tr.placeholder')).toHaveLength(10);
    expect(el.querySelectorAll('tbody tr:not(.placeholder)')).toHaveLength(0);
  });

  it('emits the pressed row when it navigates, else opens the second-product dialog', async () => {
    const { el, press, host, fixture, far } = await setup();
    await press(el.querySelectorAll<HTMLElement>('tbody tr')[1]);
    expect(host.clicked.map((i) => i.name)).toEqual(['Béton']);
    expect(sent).toEqual([]);

    host.navigate.set(false);
    fixture.detectChanges();
    await press(el.querySelectorAll<HTMLElement>('tbody tr')[0]);
    expect(host.clicked).toHaveLength(1);
    expect(sent.map((e) => [e.eventName, { ...e }])).toEqual([
      ['Project_Product_Group_Clicked', expect.objectContaining({ project_id: 'p1' })],
    ]);
    const dialog = el.querySelector('quevant-dialog dialog')!;
    expect(dialog.hasAttribute('open')).toBe(true);
    expect(dialog.querySelector('img.top-image')?.getAttribute('src')).toBe(
      'assets/illustrations/quevant-modal.png',
    );
    // The primary button opens the project in the second product.
    const primary = [...dialog.querySelectorAll<HTMLButtonElement>('.actions button')].at(-1)!;
    await press(primary);
    await flush();
    expect(far.host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: 'https://quevant.example.test/project/p1' },
    ]);
    expect(sent.map((e) => e.eventName)).toEqual([
      'Project_Product_Group_Clicked',
      'Project_Go_To_Quevant_Link_Clicked',
    ]);
    expect({ ...sent[1] }).toMatchObject({ project_id: 'p1', source: 'modal_cta' });
  });

  it('goes one level up the address with the back button, keeping encoded names', async () => {
    const { el, press } = await setup();
    const router = TestBed.inject(Router);
    const name = encodeURIComponent('Walls & 50%');
    await router.navigate(['/', 'app', 'projects', 'p1', 'overview', name, 'Basic']);
    await press(el.querySelector<HTMLElement>('button.back')!);
    expect(router.url).toBe('/app/projects/p1/overview/Walls%2520%2526%252050%2525');
  });
});
