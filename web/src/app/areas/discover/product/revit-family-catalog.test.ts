import { Component, signal } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { of } from 'rxjs';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { RevitInstance } from '../../../core/revit/revit-instance';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductFile } from '../product-view';
import { TypeCatalog } from '../type-catalog';
import { ProductFileActionsService } from './product-file-actions.service';
import { RevitFamilyCatalogComponent } from './revit-family-catalog.component';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

const CATALOG: TypeCatalog = {
  parameters: ['Width##LENGTH##MILLIMETERS', 'Height##LENGTH##MILLIMETERS'],
  types: ['A', 'B', 'C'].map((name, i) => ({
    name,
    values: {
      'Width##LENGTH##MILLIMETERS': String(900 + i * 100),
      'Height##LENGTH##MILLIMETERS': '2100',
    },
  })),
};

const FILE = { id: 'door', name: 'Door.rfa' } as ProductFile;

@Component({
  imports: [RevitFamilyCatalogComponent],
  template: `@if (open()) {
    <app-revit-family-catalog
      [typeCatalog]="catalog"
      [file]="file"
      productId="p1"
      (onClose)="open.set(false)"
    />
  }`,
})
class Host {
  readonly open = signal(true);
  readonly catalog = CATALOG;
  readonly file = FILE;
}

describe('app-revit-family-catalog', () => {
  let fixture: ComponentFixture<Host>;
  let current: ReturnType<typeof signal<RevitInstance | null>>;
  let loadFamily$: ReturnType<typeof vi.fn>;
  let familyLoadClicked: ReturnType<typeof vi.fn>;

  const instance = (activeDocument: string | null): RevitInstance => ({
    instanceId: 'i1',
    revitVersion: '2025',
    activeDocument,
    views: [],
    selected: true,
  });

  beforeEach(async () => {
    current = signal<RevitInstance | null>(instance('a.rvt'));
    loadFamily$ = vi.fn(() => of(undefined));
    familyLoadClicked = vi.fn();
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService(),
        { provide: RevitConnectionService, useValue: { currentInstance: current } },
        { provide: ProductFileActionsService, useValue: { loadFamily$ } },
        { provide: ProductTelemetryService, useValue: { familyLoadClicked } },
      ],
    });
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('en', {
      'load-all-types': 'Load all types',
      'load-one-type': 'Load 1 type',
      'load-x-types': 'Load {{ number }} types',
    });
    translate.use('en');
    fixture = TestBed.createComponent(Host);
    fixture.detectChanges();
    await fixture.whenStable();
  });

  const el = () => fixture.nativeElement as HTMLElement;
  const rows = () => [...el().querySelectorAll<HTMLElement>('.type-row')];
  const selectAll = () => el().querySelector<HTMLInputElement>('[data-test="select-all"]')!;
  const loadButton = () => el().querySelector<HTMLButtonElement>('[data-test="load-types"]')!;
  const ticked = () => rows().filter((r) => r.querySelector('input')!.checked).length;
  const clickRow = (i: number) => {
    rows()[i].click();
    fixture.detectChanges();
  };
  const clickSelectAll = () => {
    selectAll().dispatchEvent(new Event('change'));
    fixture.detectChanges();
  };

  it('shows the parameters by their text before "##", one row per type', () => {
    const heads = [...el().querySelectorAll('thead th')].map((th) => th.textContent!.trim());
    expect(heads.slice(2)).toEqual(['Width', 'Height']);
    expect(rows().map((r) => r.querySelector('.name')!.textContent!.trim())).toEqual([
      'A',
      'B',
      'C',
    ]);
  });

  it('rows tick and untick; the label and the select-all box follow the count', () => {
    const seen: [number, string, boolean][] = [];
    const look = () => seen.push([ticked(), loadButton().textContent!.trim(), selectAll().checked]);
    look();
    clickRow(0);
    look();
    clickRow(2);
    look();
    clickRow(1);
    look();
    clickRow(0);
    look();
    expect(seen).toEqual([
      [0, 'Load all types', false],
      [1, 'Load 1 type', false],
      [2, 'Load 2 types', false],
      [3, 'Load all types', true],
      [2, 'Load 2 types', false],
    ]);
  });

  it('select-all ticks all while fewer than all are ticked, else unticks all', () => {
    clickRow(1);
    clickSelectAll();
    expect([ticked(), selectAll().checked]).toEqual([3, true]);
    clickSelectAll();
    expect([ticked(), selectAll().checked]).toEqual([0, false]);
    clickSelectAll();
    expect(ticked()).toBe(3);
  });

  it('without an active document the load button is off', () => {
    current.set(instance(null));
    fixture.detectChanges();
    expect(loadButton().disabled).toBe(true);
    loadButton().click();
    expect(loadFamily$).not.toHaveBeenCalled();
    current.set(instance('a.rvt'));
    fixture.detectChanges();
    expect(loadButton().disabled).toBe(false);
  });

  it('loads the ticked types in catalog order, counts the click and closes at once', () => {
    clickRow(2);
    clickRow(0);
    loadButton().click();
    fixture.detectChanges();
    expect(loadFamily$).toHaveBeenCalledWith('i1', 'p1', FILE, ['A', 'C']);
    expect(familyLoadClicked).toHaveBeenCalledWith('p1', 'door', 'i1', ['A', 'C'], false);
    expect(el().querySelector('app-revit-family-catalog')).toBeNull();
  });
});
