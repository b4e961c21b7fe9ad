import { Component, EnvironmentInjector, createEnvironmentInjector } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, Routes } from '@angular/router';
import { BehaviorSubject, firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { farSideTestProviders, json, ScriptedFarSide } from '../../../testing/scripted-far-side';
import { ProjectStore } from '../project/project.store';
import { Project } from '../project.models';
import { DrilldownService } from './drilldown.service';
import { DrilldownStateService } from './drilldown-state.service';

@Component({ template: '' })
class Page {}

// The project page's routes: the parameters sit on the deepest route.
const routes: Routes = [
  {
    path: ':projectId',
    children: [
      { path: 'overview', component: Page },
      { path: 'overview/:categoryId', component: Page },
      { path: 'overview/:categoryId/:typeId', component: Page },
    ],
  },
];

const revit: Project = { id: 'p1', name: 'Tower', hasRevitData: true };

const CATEGORIES = [
  { name: 'Floors', carbonGFA: 1 },
  { name: 'Walls & Doors', carbonGFA: 3 },
];
const TYPES = [
  { name: 'Generic 200', carbonGFA: 1 },
  { name: 'Brick 300', carbonGFA: 2 },
];
const INSTANCES = [
  { id: 'i1', name: 'Basic Wall:Brick 300:Wall A', carbonGFA: 1 },
  { id: 'i2', name: 'Basic Wall:Brick 300:Wall B', carbonGFA: 4 },
];

describe('DrilldownStateService', () => {
  let far: ScriptedFarSide;
  let project$: BehaviorSubject<Project | null>;
  /** Answers by path ending; a path without an entry waits for the test. */
  let answers: Record<string, () => ReturnType<typeof json>>;

  beforeEach(() => {
    far = new ScriptedFarSide();
    answers = {
      '/categories': () => json(CATEGORIES),
      '/group': () => json([{ id: 'g1', name: 'Concrete', carbonGFA: 2, amount: 3, unit: 'm³' }]),
      '/types': () => json(TYPES),
      '/instances': () => json(INSTANCES),
    };
    far.auto = (url) =>
      Object.entries(answers).find(([path]) => url.pathname.endsWith(path))?.[1]();
    project$ = new BehaviorSubject<Project | null>(null);
    TestBed.configureTestingModule({
      providers: [
        ...farSideTestProviders(far, routes),
        { provide: ProjectStore, useValue: { project$ } },
        DrilldownStateService,
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  const state = () => TestBed.inject(DrilldownStateService);
  const go = async (...segments: string[]) => {
    // Pages navigate with each name URI-component-encoded as one segment.
    await TestBed.inject(Router).navigate(['p1', 'overview', ...segments.map(encodeURIComponent)]);
    await flush();
  };
  const publish = async (project: Project) => {
    project$.next(project);
    await flush();
  };
  const requested = () =>
    far.host.requests.map((r) =>
      decodeURIComponent(new URL(r.url).pathname + new URL(r.url).search),
    );

  it('loads the categories of a project with Revit data, the product groups of one without', async () => {
    const s = state();
    expect(s.isLoadingProjectCategories()).toBe(true);
    await publish(revit);
    expect(s.projectCategories().map((c) => [c.id, c.color])).toEqual([
      ['Walls & Doors', '#EA5545'],
      ['Floors', '#F46A9B'],
    ]);
    expect(s.isLoadingProjectCategories()).toBe(false);

    await publish({ ...revit, id: 'p2', hasRevitData: false });
    expect(s.projectCategories().map((c) => [c.id, c.quantities])).toEqual([
      ['g1', [{ amount: 3, unit: 'm³' }]],
    ]);
    expect(s.projectCategoryProps()).toBeNull();
    expect(requested()).toEqual(['/api/project/p1/categories', '/api/project/p2/group']);
  });

  it('reads the category and type from the address after each navigation, decoded', async () => {
    const s = state();
    await publish(revit);
    await go('Walls & Doors');
    expect(s.categoryId()).toBe('Walls & Doors');
    expect(s.typeId()).toBeNull();
    const category = s.projectCategoryProps();
    expect(category?.activeCategory.name).toBe('Walls & Doors');
    expect(category?.types.map((t) => [t.id, t.color])).toEqual([
      ['Brick 300', '#EA5545'],
      ['Generic 200', '#EA5545'],
    ]);
    expect(s.isLoadingProjectCategoryTypes()).toBe(false);

    await go('Walls & Doors', 'Brick 300');
    const type = s.projectTypeProps();
    expect(type?.activeType.id).toBe('Brick 300');
    expect(type?.types.map((t) => [t.id, t.color])).toEqual([
      ['Brick 300', '#EA5545'],
      ['Generic 200', '#fbddda'],
    ]);
    expect(type?.instances.map((i) => i.name)).toEqual(['Wall B', 'Wall A']);
    expect(s.isLoadingTypeInstances()).toBe(false);
    expect(requested()).toEqual([
      '/api/project/p1/categories',
      '/api/project/p1/types?categoryName=Walls & Doors',
      '/api/project/p1/instances?typeName=Brick 300',
    ]);

    await go();
    expect(s.projectCategoryProps()).toBeNull();
    expect(s.projectTypeProps()).toBeNull();
  });

  it('gives no category or type for names that are not in the lists, and does not keep loading', async () => {
    answers['/categories'] = () => json([]);
    const s = state();
    await publish(revit);
    await go('Roofs', 'Flat');
    expect(s.projectCategoryProps()).toBeNull();
    expect(s.projectTypeProps()).toBeNull();
    expect(s.isLoadingProjectCategoryTypes()).toBe(false);
    expect(s.isLoadingTypeInstances()).toBe(false);

    answers['/categories'] = () => json(CATEGORIES);
    TestBed.inject(DrilldownService).clearProjectCache('p1');
    await publish({ ...revit });
    expect(s.projectCategoryProps()).toBeNull();
    await go('Floors', 'Unknown type');
    expect(s.projectCategoryProps()?.activeCategory.id).toBe('Floors');
    expect(s.projectTypeProps()).toBeNull();
    expect(s.isLoadingTypeInstances()).toBe(false);
  });

  it('drops the answer for a category the address has left', async () => {
    const s = state();
    await publish(revit);
    delete answers['/types'];
    await go('Floors');
    await go('Walls & Doors');
    expect(s.isLoadingProjectCategoryTypes()).toBe(true);
    // The request of the category that was left is cancelled; a late answer changes nothing.
    expect(far.cancelledRids()).toHaveLength(1);
    const [left, current] = [far.take('/types', { categoryName: 'Floors' }), far.take('/types')];
    current.answer(json([{ name: 'Current type', carbonGFA: 1 }]));
    await flush();
    left.answer(json([{ name: 'Left type', carbonGFA: 1 }]));
    await flush();
    expect(s.projectCategoryProps()?.activeCategory.id).toBe('Walls & Doors');
    expect(s.projectCategoryProps()?.types.map((t) => t.name)).toEqual(['Current type']);
  });

  it('turns a failed load into an error state that retry() clears', async () => {
    answers['/categories'] = () => json({}, 500);
    answers['/instances'] = () => json({}, 502);
    const s = state();
    await publish(revit);
    await go('Floors', 'Brick 300');
    expect(s.isLoadingProjectCategories()).toBe(false);
    expect(s.categoriesError()).toBe(true);
    // Without categories the category and type cannot be found either.
    expect([s.isLoadingProjectCategoryTypes(), s.categoryTypesError()]).toEqual([false, true]);
    expect([s.isLoadingTypeInstances(), s.typeInstancesError()]).toEqual([false, true]);

    answers['/categories'] = () => json(CATEGORIES);
    s.retry();
    await flush();
    expect(s.categoriesError()).toBe(false);
    expect(s.projectCategoryProps()?.activeCategory.id).toBe('Floors');
    expect([s.isLoadingTypeInstances(), s.typeInstancesError()]).toEqual([false, true]);

    answers['/instances'] = () => json(INSTANCES);
    s.retry();
    await flush();
    expect(s.typeInstancesError()).toBe(false);
    expect(s.projectTypeProps()?.instances).toHaveLength(2);
    // Only what failed was asked again; the rest came from the cache.
    expect(requested().filter((r) => r.includes('/types'))).toHaveLength(1);
  });

  it('loads again when the record is published again', async () => {
    const s = state();
    await publish(revit);
    await go('Floors');
    TestBed.inject(DrilldownService).clearProjectCache('p1');
    answers['/categories'] = () => json([{ name: 'Floors', carbonGFA: 9 }]);
    answers['/types'] = () => json([{ name: 'New floor', carbonGFA: 1 }]);
    await publish({ ...revit, totalCarbon: 5 });
    expect(s.projectCategories().map((c) => c.carbonGFA)).toEqual([9]);
    expect(s.projectCategoryProps()?.types.map((t) => t.name)).toEqual(['New floor']);
  });

  it('forgets every cached answer when the project page closes', async () => {
    const page = createEnvironmentInjector(
      [DrilldownStateService],
      TestBed.inject(EnvironmentInjector),
    );
    page.get(DrilldownStateService);
    await publish(revit);
    const api = TestBed.inject(DrilldownService);
    await firstValueFrom(api.getCategories('p1'));
    expect(far.host.requests).toHaveLength(1);
    page.destroy();
    await firstValueFrom(api.getCategories('p1'));
    expect(far.host.requests).toHaveLength(2);
  });
});
