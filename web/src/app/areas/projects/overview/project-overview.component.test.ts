import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { Router, provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { HOST } from '../../../host/host';
import { FakeHost } from '../../../testing/fake-host';
import { Observable, Subject } from 'rxjs';
import { DrilldownStateService } from '../figures/drilldown-state.service';
import { ProjectDataTableComponent } from '../figures/project-data-table.component';
import { ProjectTelemetryService } from '../project-telemetry';
import {
  BreakdownItem,
  ImportRecord,
  ImportsPage,
  OPEN_SYNC_MODAL,
  Project,
  SHOW_UPDATE_BANNER,
} from '../project.models';
import { ProjectSyncService } from '../project/project-sync.service';
import { ProjectStore } from '../project/project.store';
import { SyncHistoryStore } from '../project/sync-history.store';
import { ProjectBannerComponent } from '../shared/project-banner.component';
import { ProjectEmissionKpisComponent } from './project-emission-kpis.component';
import { ProjectOverviewComponent } from './project-overview.component';
import { ProjectSyncBannerComponent } from './project-sync-banner.component';
import { SyncHistoryWidgetComponent } from './sync-history-widget.component';

@Component({ template: 'category' })
class CategoryPage {}

const done = (id: string, r: Partial<ImportRecord> = {}): ImportRecord => ({
  id,
  status: 'DONE',
  updatedAt: '2026-12-14T13:05:00',
  carbonGFA: 100,
  carbon: 100000,
  mappedObjects: 8,
  unmappedObjects: 2,
  ...r,
});
const page = (data: ImportRecord[], n = 1): ImportsPage => ({
  data,
  meta: { page: n, totalPages: 3 },
});
const category = (name: string): BreakdownItem => ({
  id: name,
  name,
  carbon: 1000,
  carbonGFA: 10,
  quantities: [],
  dataSources: [],
  percent: 100,
  color: '#EA5545',
});

async function open(options: { project?: Partial<Project>; imports?: ImportsPage | null } = {}) {
  localStorage.clear();
  const project = signal<Project | null>({
    id: 'p1',
    name: 'One',
    hasRevitData: true,
    ...options.project,
  });
  const imports = signal<ImportsPage | null>(options.imports ?? null);
  const firstPageRequests: Subject<ImportsPage>[] = [];
  const projectStore = {
    project,
    isLoadingProject: signal(false),
    getProjectImports: (p: number): Observable<ImportsPage> => {
      expect(p).toBe(1);
      const answer = new Subject<ImportsPage>();
      firstPageRequests.push(answer);
      return answer;
    },
  };
  const history = { imports, isLoadingImports: signal(false) };
  const sent: object[] = [];
  // The page's breakdown state, steered by the test.
  const state = {
    projectCategories: signal<BreakdownItem[]>([]),
    isLoadingProjectCategories: signal(true),
    categoriesError: signal(false),
    retries: 0,
    retry() {
      this.retries++;
    },
  };
  TestBed.configureTestingModule({
    providers: [
      provideTranslateService(),
      { provide: HOST, useValue: new FakeHost().asHost() },
      provideRouter([
        {
          path: 'projects/:projectId',
          children: [
            { path: 'overview', component: ProjectOverviewComponent },
            { path: 'overview/:categoryId', component: CategoryPage },
          ],
        },
      ]),
      { provide: DrilldownStateService, useValue: state },
      { provide: ProjectStore, useValue: projectStore },
      { provide: SyncHistoryStore, useValue: history },
      { provide: ProjectSyncService, useValue: { activeImport: signal(null) } },
      { provide: ProjectTelemetryService, useValue: { send: (e: object) => sent.push({ ...e }) } },
    ],
  });
  TestBed.inject(TranslateService).setTranslation('en', {
    'project.overview.sync-error-banner.title': 'The sync of {{ date }} failed',
  });
  TestBed.inject(TranslateService).use('en');
  const harness = await RouterTestingHarness.create('/projects/p1/overview');
  const child = <T>(type: new (...a: never[]) => T): T | null =>
    harness.fixture.debugElement.query(By.directive(type))?.componentInstance ?? null;
  const render = () => harness.fixture.detectChanges();
  return { harness, project, imports, state, child, render, sent, firstPageRequests };
}

describe('project-overview', () => {
  it('shows the failed sync with its date and asks for a new sync from the banner', async () => {
    const t = await open({
      imports: page([done('i2', { status: 'ERROR' }), done('i1'), done('i0')]),
    });
    const banner = t.child(ProjectBannerComponent)!;
    expect(banner.title()).toBe('The sync of Dec 14, 2026, 13:05 failed');
    expect(banner.showClose()).toBe(false);
    expect(banner.icon()).toEqual({ iconClass: 'iconoir-warning-circle', color: 'red' });
    expect(t.child(ProjectSyncBannerComponent)).toBeNull();
    const asked: unknown[] = [];
    const listen = (e: Event) => asked.push((e as CustomEvent).detail);
    document.addEventListener(OPEN_SYNC_MODAL, listen);
    banner.secondaryActionClick.emit();
    document.removeEventListener(OPEN_SYNC_MODAL, listen);
    expect(asked).toEqual([{ source: 'sync' }]);
  });

  it('compares the two newest finished syncs, and a closed banner stays closed for that project only', async () => {
    const t = await open({
      imports: page([
        done('i3', { status: 'QUEUED' }),
        done('i2', { carbonGFA: 150 }),
        done('i1', { status: 'ERROR' }),
        done('i0'),
      ]),
    });
    const banner = t.child(ProjectSyncBannerComponent)!;
    expect([banner.currentSync().id, banner.previousSync().id]).toEqual(['i2', 'i0']);

    banner.close.emit();
    t.render();
    expect(t.child(ProjectSyncBannerComponent)).toBeNull();
    expect(JSON.parse(localStorage.getItem('hidden-project-sync-banners')!)).toEqual(['p1']);

    t.project.set({ id: 'p2', name: 'Two', hasRevitData: true });
    t.render();
    expect(t.child(ProjectSyncBannerComponent)).not.toBeNull();

    // A new import takes the id off the list; the page reads it again when told.
    t.project.set({ id: 'p1', name: 'One', hasRevitData: true });
    t.render();
    expect(t.child(ProjectSyncBannerComponent)).toBeNull();
    localStorage.setItem('hidden-project-sync-banners', '[]');
    document.dispatchEvent(new CustomEvent(SHOW_UPDATE_BANNER));
    t.render();
    expect(t.child(ProjectSyncBannerComponent)).not.toBeNull();
  });

  it('has no update banner with a single finished sync', async () => {
    const t = await open({ imports: page([done('i1'), done('i0', { status: 'ERROR' })]) });
    expect(t.child(ProjectSyncBannerComponent)).toBeNull();
    expect(
      t
        .child(SyncHistoryWidgetComponent)!
        .data()!
        .map((r) => r.id),
    ).toEqual(['i1', 'i0']);
  });

  it('reads the newest syncs when the history shows an older page', async () => {
    const t = await open({ imports: page([done('old2'), done('old1')], 3) });
    expect(t.firstPageRequests.length).toBe(1);
    // Nothing from the old page while the newest is on its way.
    expect(t.child(ProjectSyncBannerComponent)).toBeNull();
    expect(t.child(SyncHistoryWidgetComponent)).toBeNull();
    t.firstPageRequests[0].next(page([done('new1', { status: 'ERROR' }), done('new0')]));
    t.render();
    expect(t.child(ProjectBannerComponent)).not.toBeNull();
    expect(
      t
        .child(SyncHistoryWidgetComponent)!
        .data()!
        .map((r) => r.id),
    ).toEqual(['new1', 'new0']);

    // Back on page 1 the store's own page is used again.
    t.imports.set(page([done('a'), done('b')]));
    t.render();
    expect(t.firstPageRequests.length).toBe(1);
    expect(t.child(ProjectSyncBannerComponent)!.currentSync().id).toBe('a');
  });

  it('opens a category as one encoded path segment and reports it', async () => {
    const t = await open({ imports: page([]) });
    t.state.projectCategories.set([category('Walls / Doors?')]);
    t.state.isLoadingProjectCategories.set(false);
    t.render();
    t.child(ProjectDataTableComponent)!.itemClicked.emit(category('Walls / Doors?'));
    await t.harness.fixture.whenStable();
    expect(t.harness.routeNativeElement!.textContent).toContain('category');
    const route = TestBed.inject(Router).routerState.root.firstChild!.firstChild!;
    expect(decodeURIComponent(route.snapshot.paramMap.get('categoryId')!)).toBe('Walls / Doors?');
    expect(t.sent).toEqual([
      expect.objectContaining({
        eventName: 'Project_Category_Clicked',
        project_id: 'p1',
        category_name: 'Walls / Doors?',
      }),
    ]);
  });

  it('names product groups and does not navigate for a project without Revit data', async () => {
    const t = await open({ project: { hasRevitData: false }, imports: page([]) });
    t.state.isLoadingProjectCategories.set(false);
    t.render();
    const table = t.child(ProjectDataTableComponent)!;
    expect(table.title()).toBe('project.overview.table.product-group.title');
    expect(table.navigateOnClick()).toBe(false);
    const kpis = t.child(ProjectEmissionKpisComponent)!;
    expect(kpis.pieChartConfig().navigation.enabled).toBe(false);
    table.itemClicked.emit(category('Concrete'));
    await t.harness.fixture.whenStable();
    expect(TestBed.inject(Router).url).toBe('/projects/p1/overview');
    expect(t.sent).toEqual([]);
  });

  it('shows a failed breakdown with a retry instead of placeholders', async () => {
    const t = await open({ imports: page([]) });
    t.state.isLoadingProjectCategories.set(false);
    t.state.categoriesError.set(true);
    t.render();
    expect(t.child(ProjectDataTableComponent)).toBeNull();
    const error = t.harness.routeNativeElement!.querySelector('[data-testid="breakdown-error"]')!;
    expect(error.textContent).toContain('project.overview.something-wrong');
    error.querySelector('button')!.click();
    expect(t.state.retries).toBe(1);
    t.state.categoriesError.set(false);
    t.render();
    expect(t.child(ProjectDataTableComponent)).not.toBeNull();
  });

  it('counts as loading while the categories load and titles the card by the budget', async () => {
    const t = await open({ project: { budget: 1000, gfa: 10 }, imports: page([]) });
    const kpis = t.child(ProjectEmissionKpisComponent)!;
    expect(kpis.isLoading()).toBe(true);
    expect(kpis.title()).toBe('project.overview.sustainability-budget');
    t.state.isLoadingProjectCategories.set(false);
    t.project.set({ id: 'p1', name: 'One', hasRevitData: true, budget: null });
    t.render();
    expect(kpis.isLoading()).toBe(false);
    expect(kpis.title()).toBe('project.overview.project-emission');
  });
});
