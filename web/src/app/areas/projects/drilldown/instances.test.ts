import { Component, input, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { provideNoopAnimations } from '@angular/platform-browser/animations';
import { ActivatedRoute, Router, provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { Observable, Subject } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { FakeHost, TEST_CONFIG, flush } from '../../../testing/fake-host';
import { HOST } from '../../../host/host';
import { DrilldownService } from '../figures/drilldown.service';
import { HelpModalsComponent, HelpVariant } from '../figures/help-modals.component';
import { ProjectStore } from '../project/project.store';
import { InstanceDetails, InstanceItem, Product } from '../project.models';
import { ProjectTelemetryService } from '../project-telemetry';
import {
  ProjectDataInstancesTableComponent,
  ROWS_PER_PAGE,
} from './project-data-instances-table.component';
import { InfiniteScrollComponent } from '../../../ui/infinite-scroll/infinite-scroll.component';
import { By } from '@angular/platform-browser';

beforeAll(stubModalDialogs);

/** The text of a node with a blank between the texts of its parts, as a reader sees it. */
function words(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? '';
  return Array.from(node.childNodes).map(words).join(' ');
}
const flat = (node: Node) => words(node).replace(/\s+/g, ' ').trim();

@Component({ selector: 'help-modals', host: { 'data-fake': '' }, template: '' })
class FakeHelp {
  readonly categoryName = input('');
  readonly typeName = input('');
  readonly changeVariant = input<HelpVariant>();
  readonly excludeVariant = input<HelpVariant>();
}

const ELEMENTS: InstanceItem[] = [
  {
    id: 'e-1',
    name: 'Basic Wall:Generic 200:<b>Wall</b> 7',
    floor: 'Level 1',
    carbon: 3000,
    carbonGFA: 3,
    amount: 12,
    unit: 'm²',
    variantIndex: 0,
  },
  {
    id: 'e-2',
    name: 'Basic Wall:Generic 200:Wall 12',
    floor: 'Level 2',
    carbon: 2000,
    carbonGFA: 2,
    amount: 3,
    unit: 'm²',
    variantIndex: 2,
  },
  {
    id: 'e-3',
    name: 'Basic Wall:Generic 200:Väggen',
    floor: null,
    carbon: 1000,
    carbonGFA: 1,
    amount: 1,
    unit: 'm²',
  },
];

const SYSTEM: InstanceDetails = {
  type: 1,
  name: 'Wall <script>system</script>',
  carbon: 420,
  products: [
    {
      id: 'prod-1',
      name: 'Gypsum board',
      imageUrl: null,
      dataSource: { name: 'EPD hub' },
      carbon: 300,
      quantity: { amount: 24, unit: 'm²' },
    },
    {
      id: 'prod-2',
      name: 'Mineral wool',
      dataSource: null,
      carbon: 120,
      quantity: { amount: 2.4, unit: 'm³' },
    },
  ],
};

const BOARD: Product = {
  name: 'Gypsum <b>board</b>',
  unit: 'm²',
  climateImpact: { fossil: 10, landUse: 2, biogenic: -5 },
  datasource: { name: 'EPD hub', url: 'https://epd.example.test/board', image: null },
  material: {
    breakdown: [{ name: 'Gypsum', percentage: 0.9 }],
    recycled: { preConsumer: 0.1, postConsumer: 0.25 },
  },
  description: 'A board.',
  technical: [{ name: 'Density', value: 700, unit: 'kg/m³', type: 'number' }],
  dimensions: [{ name: 'Widths', value: ['600', '1200'], unit: 'mm', type: 'array' }],
  documents: [
    { name: 'EPD', url: 'https://epd.example.test/board.pdf' },
    { name: 'Local', url: 'file:///etc/passwd' },
  ],
  identifiers: [{ name: 'GTIN', value: '' }],
};

@Component({
  imports: [ProjectDataInstancesTableComponent],
  template: `<project-data-instances-table
    [data]="data()"
    typeName="Generic 200"
    categoryName="Walls"
    [isLoading]="loading()"
    [showHelpButton]="true"
  />`,
})
class Host {
  readonly data = signal<InstanceItem[]>(ELEMENTS);
  readonly loading = signal(false);
}

function setup() {
  const details = new Map<string, Subject<InstanceDetails>>();
  const detailCalls: string[] = [];
  const drilldown = {
    getInstanceDetails: (projectId: string, id: string): Observable<InstanceDetails> => {
      detailCalls.push(`${projectId}/${id}`);
      const s = new Subject<InstanceDetails>();
      details.set(id, s);
      return s;
    },
  };
  const send = vi.fn();
  const openExternalUrl = vi.fn().mockResolvedValue(null);
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTranslateService(),
      provideNoopAnimations(),
      provideHttpClient(),
      provideHttpClientTesting(),
      { provide: DrilldownService, useValue: drilldown },
      {
        provide: ProjectStore,
        useValue: { project: signal({ id: 'p-1', name: 'Harbour', includeBiogenic: true }) },
      },
      { provide: ProjectTelemetryService, useValue: { send } },
      { provide: NativeBridgeService, useValue: { openExternalUrl } },
      { provide: HOST, useValue: new FakeHost().asHost() },
    ],
  });
  TestBed.overrideComponent(ProjectDataInstancesTableComponent, {
    remove: { imports: [HelpModalsComponent] },
    add: { imports: [FakeHelp] },
  });
  TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
  const http = TestBed.inject(HttpTestingController);
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const fixture = TestBed.createComponent(Host);
  document.body.appendChild(fixture.nativeElement);
  fixture.detectChanges();
  const el: HTMLElement = fixture.nativeElement;
  const render = async () => {
    await flush();
    fixture.detectChanges();
  };
  const names = () =>
    Array.from(el.querySelectorAll('[data-test="instance-name"]')).map((n) =>
      n.textContent!.trim(),
    );
  const rows = () =>
    Array.from(el.querySelectorAll<HTMLButtonElement>('[data-test="instance-row"]'));
  const events = () => send.mock.calls.map(([e]) => ({ ...e }));
  return {
    fixture,
    el,
    render,
    names,
    rows,
    details,
    detailCalls,
    events,
    http,
    navigate,
    openExternalUrl,
  };
}

describe('project-data-instances-table', () => {
  it('lists elements by their own name as text, every second row shaded, sorted by the columns', async () => {
    const { el, render, names, rows } = setup();
    expect(names()).toEqual(['<b>Wall</b> 7', 'Wall 12', 'Väggen']);
    expect(el.querySelector('b')).toBeNull();
    expect(rows().map((r) => r.classList.contains('shaded'))).toEqual([false, true, false]);

    const press = async (column: string) => {
      el.querySelector<HTMLButtonElement>(`[data-sort="${column}"]`)!.click();
      await render();
    };
    await press('carbonGFA');
    expect(names()).toEqual(['Väggen', 'Wall 12', '<b>Wall</b> 7']);
    await press('name'); // descending, by character codes: "<" before "V" before "W"
    expect(names()).toEqual(['Wall 12', 'Väggen', '<b>Wall</b> 7']);
    await press('name');
    expect(names()).toEqual(['<b>Wall</b> 7', 'Väggen', 'Wall 12']);
    await press('floor');
    expect(names()).toEqual(['Wall 12', '<b>Wall</b> 7', 'Väggen']);
    expect(el.querySelector('[data-sort="floor"]')!.getAttribute('aria-sort')).toBe('descending');
  });

  it('searches names without marks; no match shows the empty result, whose button clears the field', async () => {
    const { el, render, names } = setup();
    const field = el.querySelector<HTMLInputElement>('orvel-search input')!;
    field.value = ' vagg ';
    field.dispatchEvent(new Event('input'));
    await render();
    expect(names()).toEqual(['Väggen']);

    field.value = 'door';
    field.dispatchEvent(new Event('input'));
    await render();
    expect(names()).toEqual([]);
    el.querySelector<HTMLButtonElement>('empty-search-result button')!.click();
    await render();
    expect(field.value).toBe('');
    expect(document.activeElement).toBe(field);
    expect(names()).toHaveLength(3);
  });

  it('shows ten placeholder rows while loading; back goes to the category; help gets the names', async () => {
    const { fixture, el, render, navigate } = setup();
    fixture.componentInstance.loading.set(true);
    await render();
    expect(el.querySelectorAll('[data-test="placeholder-row"]')).toHaveLength(10);
    expect(el.querySelectorAll('[data-test="instance-row"]')).toHaveLength(0);

    el.querySelector<HTMLButtonElement>('[data-test="back"]')!.click();
    expect(navigate).toHaveBeenCalledWith(['..'], { relativeTo: TestBed.inject(ActivatedRoute) });
    const help = fixture.debugElement.query((d) => d.componentInstance instanceof FakeHelp)
      .componentInstance as FakeHelp;
    expect([
      help.typeName(),
      help.categoryName(),
      help.changeVariant(),
      help.excludeVariant(),
    ]).toEqual(['Generic 200', 'Walls', 'typeCategoryChange', 'excludeElement']);
  });
});

describe('a type with thousands of elements', () => {
  it('draws a page of rows at first, adds one as the end comes near, and starts again on a sort', async () => {
    const { fixture, el, render, rows, names } = setup();
    fixture.componentInstance.data.set(
      Array.from({ length: 250 }, (_, i) => ({
        ...ELEMENTS[1],
        id: `e-${i}`,
        name: `A:B:Wall ${1000 + i}`,
        carbonGFA: 250 - i,
      })),
    );
    await render();
    expect(rows()).toHaveLength(ROWS_PER_PAGE);
    const more = async () => {
      fixture.debugElement
        .query(By.directive(InfiniteScrollComponent))
        .componentInstance.loadMore.emit();
      await render();
    };
    await more();
    await more();
    expect(rows()).toHaveLength(250);
    await more(); // nothing left
    expect(rows()).toHaveLength(250);

    el.querySelector<HTMLButtonElement>('[data-sort="name"]')!.click();
    await render();
    expect(rows()).toHaveLength(ROWS_PER_PAGE);
    expect(names()[0]).toBe('Wall 1249');
  });
});

describe('instance-row', () => {
  it('loads the details once per row, sends each opening, shows a system and its products as text', async () => {
    const { el, render, rows, details, detailCalls, events } = setup();
    rows()[0].click();
    await render();
    expect(detailCalls).toEqual(['p-1/e-1']);
    expect(el.querySelector('[data-test="instance-details"] app-skeleton')).not.toBeNull();

    details.get('e-1')!.next(SYSTEM);
    await render();
    const system = el.querySelector('[data-test="system"]')!;
    expect(flat(system)).toBe('Wall <script>system</script> Total Emission: 420 kg CO2e');
    expect(el.querySelector('script')).toBeNull();
    const lines = Array.from(el.querySelectorAll('[data-test="matched-product"]')).map(flat);
    expect(lines).toEqual([
      'Gypsum board Data source: EPD hub Emission: 300 kg CO2e Quantity: 24 m² project.overview.instance-table.view-matched-product',
      'Mineral wool Data source: - Emission: 120 kg CO2e Quantity: 2 m³ project.overview.instance-table.view-matched-product',
    ]);

    rows()[0].click(); // closes
    await render();
    expect(el.querySelector('[data-test="instance-details"]')).toBeNull();
    rows()[0].click(); // opens again, from what it has
    await render();
    expect(detailCalls).toEqual(['p-1/e-1']);
    expect(el.querySelectorAll('[data-test="matched-product"]')).toHaveLength(2);
    expect(events()).toEqual([
      {
        eventName: 'Project_Instance_Opened',
        project_id: 'p-1',
        category_name: 'Walls',
        type_name: 'Generic 200',
        instance_id: 'e-1',
      },
      {
        eventName: 'Project_Instance_Opened',
        project_id: 'p-1',
        category_name: 'Walls',
        type_name: 'Generic 200',
        instance_id: 'e-1',
      },
    ]);
  });

  it('a failed details request offers a retry instead of placeholders for ever', async () => {
    const { el, render, rows, details, detailCalls } = setup();
    rows()[1].click();
    await render();
    details.get('e-2')!.error(new Error('503'));
    await render();
    expect(el.querySelector('[data-test="instance-details"] app-skeleton')).toBeNull();
    el.querySelector<HTMLButtonElement>('[data-test="retry"]')!.click();
    await render();
    expect(detailCalls).toEqual(['p-1/e-2', 'p-1/e-2']);
    details.get('e-2')!.next({
      type: 0,
      id: 'prod-9',
      name: 'Brick',
      carbon: 5,
      quantity: { amount: 1, unit: 'pcs' },
    });
    await render();
    expect(el.querySelector('[data-test="retry"]')).toBeNull();
    expect(el.querySelectorAll('[data-test="matched-product"]')).toHaveLength(1);
    expect(el.querySelector('[data-test="system"]')).toBeNull();
  });

  it('opens a matched product in the panel with the element variant: none sent for 0, 2 for 2', async () => {
    const { el, render, rows, details, events, http } = setup();
    const open = async (row: number, id: string) => {
      rows()[row].click();
      await render();
      details.get(id)!.next(SYSTEM);
      await render();
      // The row just opened is the last one with details; its first product.
      Array.from(el.querySelectorAll('[data-test="instance-details"]'))
        .at(-1)!
        .querySelector<HTMLButtonElement>('[data-test="view-product"]')!
        .click();
      await render();
    };

    await open(0, 'e-1');
    http.expectOne(`${TEST_CONFIG.api.quevant}/product/prod-1`).flush(BOARD);
    await render();
    expect(el.querySelector('[data-test="product-name"]')!.textContent!.trim()).toBe(
      'Gypsum <b>board</b>',
    );
    expect(events().at(-1)).toEqual({
      eventName: 'Project_Product_Clicked',
      project_id: 'p-1',
      category_name: 'Walls',
      type_name: 'Generic 200',
      product_id: 'prod-1',
      product_name: 'Gypsum board',
    });
    el.querySelector<HTMLButtonElement>('[data-test="product-close"]')!.click();
    await render();
    expect(el.querySelector('[data-test="product-flyout"]')).toBeNull();

    await open(1, 'e-2');
    http.expectOne(`${TEST_CONFIG.api.quevant}/product/prod-1?variantIndex=2`).flush(BOARD);
    http.verify();
  });
});

describe('project-product-flyout', () => {
  async function openBoard(answer: Product | null = BOARD) {
    const t = setup();
    t.rows()[0].click();
    await t.render();
    t.details.get('e-1')!.next(SYSTEM);
    await t.render();
    t.el.querySelector<HTMLButtonElement>('[data-test="view-product"]')!.click();
    await t.render();
    const request = t.http.expectOne(`${TEST_CONFIG.api.quevant}/product/prod-1`);
    expect(t.el.querySelector('[data-test="product-loading"]')).not.toBeNull();
    if (answer) request.flush(answer);
    await t.render();
    const panel = () => t.el.querySelector<HTMLElement>('[data-test="product-flyout"]');
    const text = (test: string) => {
      const node = panel()!.querySelector(`[data-test="${test}"]`);
      return node ? flat(node) : null;
    };
    const tab = async (id: string) => {
      panel()!.querySelector<HTMLButtonElement>(`[data-tab="${id}"]`)!.click();
      await t.render();
    };
    return { ...t, panel, text, tab, request };
  }

  it('shows the climate figures with the biogenic switch starting from the project and local to the panel', async () => {
    const { panel, text, render } = await openBoard();
    expect(text('product-total')).toBe('7 kg / m²'); // the project includes biogenic carbon
    const biogenic = panel()!.querySelector<HTMLInputElement>('[data-test="product-biogenic"]')!;
    expect(biogenic.checked).toBe(true);
    biogenic.checked = false;
    biogenic.dispatchEvent(new Event('change'));
    await render();
    expect(text('product-total')).toBe('12 kg / m²');
    expect(text('product-stage')).toContain('-5 kg');
    expect(text('material-breakdown')).toBe('project.product-flyout.material-breakdown Gypsum 90%');
    expect(text('recyclability')).toBe(
      'project.product-flyout.recyclability-rate project.product-flyout.total-recycled-content 35%' +
        ' project.product-flyout.pre-consumer 10% project.product-flyout.post-consumer 25%',
    );
    expect(TestBed.inject(ProjectStore).project()!.includeBiogenic).toBe(true);
  });

  it('opens data sources and documents through the host, never an address that is not a web address', async () => {
    const { panel, tab, openExternalUrl, text } = await openBoard();
    panel()!.querySelector<HTMLButtonElement>('[data-test="data-source-link"]')!.click();
    await tab('information');
    expect(text('technical')).toBe('project.product-flyout.technical Density 700 kg/m³');
    expect(text('dimensions')).toBe('dimensions Widths 600 mm 1200 mm');
    expect(text('identifiers')).toBe('project.product-flyout.identifier GTIN -');
    const docs = panel()!.querySelectorAll<HTMLButtonElement>('[data-test="document-link"]');
    docs[0].click();
    docs[1].click();
    expect(docs[1].disabled).toBe(true);
    expect(openExternalUrl.mock.calls).toEqual([
      ['https://epd.example.test/board'],
      ['https://epd.example.test/board.pdf'],
    ]);
  });

  it('scrolls to the top on a tab switch and closes on Escape', async () => {
    const { el, panel, tab, render } = await openBoard();
    const content = panel()!.querySelector<HTMLElement>('[data-test="product-content"]')!;
    content.scrollTop = 250;
    await tab('information');
    expect(content.scrollTop).toBe(0);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await render();
    expect(el.querySelector('[data-test="product-flyout"]')).toBeNull();
  });

  it('change product: sends its event and opens the coming-soon dialog; Escape closes only the dialog', async () => {
    const { el, panel, render, events } = await openBoard();
    panel()!.querySelector<HTMLButtonElement>('[data-test="change-product"]')!.click();
    await render();
    expect(events().at(-1)).toEqual({
      eventName: 'Project_Change_Product_CTA_Clicked',
      project_id: 'p-1',
      product_id: 'prod-1',
      product_name: 'Gypsum <b>board</b>',
    });
    expect(el.querySelector('dialog[open]')).not.toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await render();
    expect(el.querySelector('dialog[open]')).toBeNull();
    expect(panel()).not.toBeNull();
  });

  it('a product without any section shows its name and a zero total; a failed request offers a retry', async () => {
    const bare = await openBoard({ name: 'Bare' });
    expect(bare.text('product-name')).toBe('Bare');
    expect(bare.text('product-total')).toBe('0 kg /');
    for (const test of ['product-stage', 'data-source', 'material-breakdown', 'recyclability']) {
      expect(bare.text(test)).toBeNull();
    }
    await bare.tab('information');
    expect(bare.panel()!.querySelectorAll('[data-test="product-content"] section')).toHaveLength(0);
    TestBed.resetTestingModule();

    const failed = await openBoard(null);
    failed.request.flush('down', { status: 503, statusText: 'Unavailable' });
    await failed.render();
    expect(failed.panel()!.querySelector('[data-test="product-loading"]')).toBeNull();
    failed.panel()!.querySelector<HTMLButtonElement>('[data-test="retry"]')!.click();
    await failed.render();
    failed.http.expectOne(`${TEST_CONFIG.api.quevant}/product/prod-1`).flush(BOARD);
    await failed.render();
    expect(failed.text('product-total')).toBe('7 kg / m²');
  });
});
