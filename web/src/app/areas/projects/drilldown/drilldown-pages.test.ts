import { Component, Type, input, output, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { BehaviorSubject } from 'rxjs';
import { ClimateDataSourcesComponent } from '../figures/climate-data-sources.component';
import {
  CategoryProps,
  DrilldownStateService,
  TypeProps,
} from '../figures/drilldown-state.service';
import { ProjectDataTableComponent } from '../figures/project-data-table.component';
import { ProjectEmissionKpisComponent } from '../overview/project-emission-kpis.component';
import type {
  PieChartConfig,
  QuantityBreakdown,
} from '../overview/project-emission-kpis.component';
import { ProjectStore } from '../project/project.store';
import { BreakdownItem, DataSource, InstanceItem, Project } from '../project.models';
import { ProjectTelemetryService } from '../project-telemetry';
import { ProjectDataInstancesTableComponent } from './project-data-instances-table.component';
import { ProjectRevitCategoryComponent } from './project-revit-category.component';
import { ProjectRevitTypeComponent } from './project-revit-type.component';

// Stand-ins for the cards the pages hand their figures to: the same
// selectors, inputs and outputs, nothing drawn.
@Component({ selector: 'project-emission-kpis', host: { 'data-fake': '' }, template: '' })
class FakeKpis {
  readonly project = input<Project | null>(null);
  readonly projectData = input<BreakdownItem[]>([]);
  readonly title = input('');
  readonly isLoading = input(false);
  readonly showBudget = input(true);
  readonly quantityBreakdown = input<QuantityBreakdown | null>(null);
  readonly pieChartConfig = input<PieChartConfig>();
  readonly pieChartDataClick = output<BreakdownItem>();
  readonly activeCategory = output<string | null>();
}

@Component({ selector: 'climate-data-sources', host: { 'data-fake': '' }, template: '' })
class FakeSources {
  readonly sourcesList = input<DataSource[] | null | undefined>([]);
  readonly isLoading = input(false);
}

@Component({ selector: 'project-data-table', host: { 'data-fake': '' }, template: '' })
class FakeTable {
  readonly data = input<BreakdownItem[]>([]);
  readonly title = input('');
  readonly name = input('');
  readonly active = input<string | null>();
  readonly isLoading = input(false);
  readonly showIndicator = input(true);
  readonly showBackButton = input(false);
  readonly enableSearch = input(false);
  readonly navigateOnClick = input(false);
  readonly showHelpButton = input(false);
  readonly categoryName = input<string>();
  readonly typeName = input<string>();
  readonly itemClicked = output<BreakdownItem>();
}

@Component({ selector: 'project-data-instances-table', host: { 'data-fake': '' }, template: '' })
class FakeInstancesTable {
  readonly data = input<InstanceItem[]>([]);
  readonly typeName = input('');
  readonly categoryName = input('');
  readonly isLoading = input(false);
  readonly showHelpButton = input(false);
}

const item = (name: string, over: Partial<BreakdownItem> = {}): BreakdownItem => ({
  id: name,
  name,
  carbon: 0,
  carbonGFA: 0,
  quantities: [],
  dataSources: [],
  percent: 0,
  ...over,
});

const sources: DataSource[] = [{ name: 'EPD hub', percentage: 1, generic: false }];
const CATEGORY = item('Doors/<i>Windows</i>', { color: '#EA5545', dataSources: sources });
const TYPES = [
  item('Oak 900', {
    carbon: 1500,
    carbonGFA: 1.5,
    quantities: [
      { amount: 12, unit: 'm²' },
      { amount: 4, unit: 'pcs' },
    ],
  }),
  item('Pine 800', { carbon: 500, carbonGFA: 0.5, quantities: [{ amount: 3, unit: 'm2' }] }),
];
const project: Project = {
  id: 'p-1',
  name: 'Harbour',
  totalCarbon: 90_000,
  totalCarbonGFA: 90,
  budget: 1,
};

function setup<T>(page: Type<T>, params: Record<string, string>) {
  const state = {
    projectCategories: signal<BreakdownItem[]>([CATEGORY]),
    projectCategoryProps: signal<CategoryProps | null>(null),
    projectTypeProps: signal<TypeProps | null>(null),
    isLoadingProjectCategories: signal(false),
    isLoadingProjectCategoryTypes: signal(true),
    isLoadingTypeInstances: signal(true),
    categoriesError: signal(false),
    categoryTypesError: signal(false),
    typeInstancesError: signal(false),
    retry: vi.fn(),
  };
  const paramMap = new BehaviorSubject(convertToParamMap({ projectId: 'p-1', ...params }));
  const route = {
    paramMap,
    get snapshot() {
      return { paramMap: paramMap.value };
    },
  };
  const send = vi.fn();
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTranslateService(),
      { provide: ActivatedRoute, useValue: route },
      { provide: DrilldownStateService, useValue: state },
      {
        provide: ProjectStore,
        useValue: { project: signal(project), isLoadingProject: signal(false) },
      },
      { provide: ProjectTelemetryService, useValue: { send } },
    ],
  });
  TestBed.overrideComponent(page, {
    remove: {
      imports: [
        ProjectEmissionKpisComponent,
        ClimateDataSourcesComponent,
        ProjectDataTableComponent,
        ProjectDataInstancesTableComponent,
      ],
    },
    add: { imports: [FakeKpis, FakeSources, FakeTable, FakeInstancesTable] },
  });
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const fixture = TestBed.createComponent(page);
  fixture.detectChanges();
  const child = <C>(type: Type<C>) =>
    fixture.debugElement.query(By.directive(type))?.componentInstance as C;
  const render = () => fixture.detectChanges();
  const el: HTMLElement = fixture.nativeElement;
  return { state, paramMap, send, navigate, fixture, child, render, route, el };
}

describe('project-revit-category', () => {
  it('shows the category of the address: summed figures, quantities with the type count, types without dots', () => {
    const { state, child, render } = setup(ProjectRevitCategoryComponent, {
      categoryId: encodeURIComponent(CATEGORY.id),
    });
    expect(child(FakeKpis).isLoading()).toBe(true);
    expect(child(FakeKpis).project()).toBeNull();

    state.projectCategoryProps.set({ activeCategory: CATEGORY, types: TYPES });
    state.isLoadingProjectCategoryTypes.set(false);
    render();

    const kpis = child(FakeKpis);
    expect(kpis.isLoading()).toBe(false);
    expect(kpis.title()).toBe(CATEGORY.name);
    expect(kpis.showBudget()).toBe(false);
    expect(kpis.pieChartConfig()).toEqual({ navigation: { enabled: true } });
    expect(kpis.project()).toMatchObject({ id: 'p-1', totalCarbon: 2000, totalCarbonGFA: 2 });
    expect(kpis.projectData()).toBe(TYPES);
    expect(kpis.quantityBreakdown()).toEqual({
      title: 'project.overview.revit-category.quantity-breakdown.title',
      items: [
        { icon: 'perspective-view', unit: 'm²', amount: 12 },
        { icon: 'report-columns', unit: 'pcs', amount: 4 },
        { icon: 'perspective-view', unit: 'm2', amount: 3 },
        {
          icon: 'cube-scan',
          unit: 'project.overview.revit-category.quantity-breakdown.unit',
          amount: 2,
        },
      ],
    });
    expect(child(FakeSources).sourcesList()).toBe(sources);

    const table = child(FakeTable);
    expect(table.data()).toBe(TYPES);
    expect(table.title()).toBe('project.overview.table.revit-category.title');
    expect(table.name()).toBe('project.overview.table.revit-category.name');
    expect([table.showIndicator(), table.showBackButton(), table.enableSearch()]).toEqual([
      false,
      true,
      true,
    ]);
    expect([table.navigateOnClick(), table.showHelpButton()]).toEqual([true, true]);
    expect(table.categoryName()).toBe(CATEGORY.name);
  });

  it('a type chosen in the table or the chart is sent and opened one encoded segment below', () => {
    const { state, child, render, send, navigate, route } = setup(ProjectRevitCategoryComponent, {
      categoryId: encodeURIComponent(CATEGORY.id),
    });
    state.projectCategoryProps.set({ activeCategory: CATEGORY, types: TYPES });
    state.isLoadingProjectCategoryTypes.set(false);
    render();

    const odd = item('Oak/Ash 50%');
    child(FakeTable).itemClicked.emit(odd);
    child(FakeKpis).pieChartDataClick.emit(TYPES[1]);

    expect(send.mock.calls.map(([e]) => ({ ...e }))).toEqual([
      {
        eventName: 'Project_Type_Clicked',
        project_id: 'p-1',
        category_name: CATEGORY.name,
        type_name: 'Oak/Ash 50%',
      },
      {
        eventName: 'Project_Type_Clicked',
        project_id: 'p-1',
        category_name: CATEGORY.name,
        type_name: 'Pine 800',
      },
    ]);
    expect(navigate.mock.calls).toEqual([
      [['Oak%2FAsh%2050%25'], { relativeTo: route }],
      [['Pine%20800'], { relativeTo: route }],
    ]);
  });

  it('marks in the table the type under the pointer in the chart', () => {
    const { child, render } = setup(ProjectRevitCategoryComponent, { categoryId: 'Walls' });
    child(FakeKpis).activeCategory.emit('Oak 900');
    render();
    expect(child(FakeTable).active()).toBe('Oak 900');
  });

  it('a category in the address that the state does not hold leaves the page empty, not loading', () => {
    const { state, child, render } = setup(ProjectRevitCategoryComponent, {
      categoryId: 'No%20such',
    });
    // The state still holds another category (the one shown before).
    state.projectCategoryProps.set({ activeCategory: CATEGORY, types: TYPES });
    state.isLoadingProjectCategoryTypes.set(false);
    render();
    const kpis = child(FakeKpis);
    expect([kpis.isLoading(), kpis.title(), kpis.project(), kpis.projectData()]).toEqual([
      false,
      '',
      null,
      [],
    ]);
    expect(kpis.quantityBreakdown()).toBeNull();
    expect(child(FakeTable).data()).toEqual([]);
  });
});

describe('a failed breakdown request', () => {
  it.each<[Type<unknown>, 'categoriesError' | 'categoryTypesError' | 'typeInstancesError']>([
    [ProjectRevitCategoryComponent, 'categoryTypesError'],
    [ProjectRevitCategoryComponent, 'categoriesError'],
    [ProjectRevitTypeComponent, 'typeInstancesError'],
    [ProjectRevitTypeComponent, 'categoryTypesError'],
  ])('%o shows %s with a retry', (page, flag) => {
    const { state, render, el } = setup(page, { categoryId: 'Walls', typeId: 'Oak' });
    expect(el.querySelector('[data-test="drilldown-failed"]')).toBeNull();
    state[flag].set(true);
    state.isLoadingProjectCategoryTypes.set(false);
    state.isLoadingTypeInstances.set(false);
    render();
    el.querySelector<HTMLButtonElement>(
      '[data-test="drilldown-failed"] [data-test="retry"]',
    )!.click();
    expect(state.retry).toHaveBeenCalledTimes(1);
  });
});

describe('project-revit-type', () => {
  const lighter = TYPES.map((t, i) => ({ ...t, color: i === 0 ? '#EA5545' : '#fbdddA' }));
  const instances: InstanceItem[] = [
    {
      id: 'e-1',
      name: 'Door 1',
      carbon: 750,
      carbonGFA: 0.75,
      amount: 2,
      unit: 'm²',
      variantIndex: 0,
    },
    {
      id: 'e-2',
      name: 'Door 2',
      carbon: 750,
      carbonGFA: 0.75,
      amount: 1.5,
      unit: 'm²',
      variantIndex: 2,
    },
  ];

  it('shows the type of the address: its figures, every type of the category, the elements', () => {
    const { state, child, render } = setup(ProjectRevitTypeComponent, {
      categoryId: encodeURIComponent(CATEGORY.id),
      typeId: 'Oak%20900',
    });
    expect(child(FakeKpis).isLoading()).toBe(true);
    state.projectTypeProps.set({ activeType: TYPES[0], types: lighter, instances });
    state.isLoadingTypeInstances.set(false);
    render();

    const kpis = child(FakeKpis);
    expect(kpis.title()).toBe('Oak 900');
    expect(kpis.showBudget()).toBe(false);
    expect(kpis.pieChartConfig()).toEqual({
      navigation: { enabled: true },
      disableAnimation: true,
    });
    expect(kpis.project()).toMatchObject({ id: 'p-1', totalCarbon: 1500, totalCarbonGFA: 1.5 });
    expect(kpis.projectData()).toBe(lighter);
    expect(kpis.quantityBreakdown()).toEqual({
      title: 'project.overview.revit-type.quantity-breakdown.title',
      items: [
        { icon: 'perspective-view', unit: 'm²', amount: 3.5 },
        {
          icon: 'select-point-3d',
          unit: 'project.overview.revit-type.quantity-breakdown.unit',
          amount: 2,
        },
      ],
    });
    const table = child(FakeInstancesTable);
    expect(table.data()).toBe(instances);
    expect([table.typeName(), table.categoryName(), table.isLoading()]).toEqual([
      'Oak 900',
      CATEGORY.name,
      false,
    ]);
  });

  it('a slice of another type opens it beside this one; its own slice does nothing', () => {
    const { state, child, render, send, navigate, route } = setup(ProjectRevitTypeComponent, {
      categoryId: 'Doors',
      typeId: 'Oak%20900',
    });
    state.projectTypeProps.set({ activeType: TYPES[0], types: lighter, instances });
    state.isLoadingTypeInstances.set(false);
    render();

    child(FakeKpis).pieChartDataClick.emit(TYPES[0]);
    child(FakeKpis).pieChartDataClick.emit(TYPES[1]);

    expect(send).toHaveBeenCalledTimes(1);
    expect({ ...send.mock.calls[0][0] }).toMatchObject({
      category_name: 'Doors',
      type_name: 'Pine 800',
    });
    expect(navigate.mock.calls).toEqual([[['..', 'Pine%20800'], { relativeTo: route }]]);
  });

  it('a type that is not in the state gives no title and empty figures', () => {
    const { state, child, render } = setup(ProjectRevitTypeComponent, {
      categoryId: 'Doors',
      typeId: 'Gone',
    });
    state.projectTypeProps.set({ activeType: TYPES[0], types: lighter, instances });
    state.isLoadingTypeInstances.set(false);
    render();
    expect([child(FakeKpis).title(), child(FakeKpis).project()]).toEqual(['', null]);
    expect(child(FakeInstancesTable).data()).toEqual([]);
  });
});
