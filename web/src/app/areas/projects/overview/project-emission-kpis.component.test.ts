import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { HOST } from '../../../host/host';
import { FakeHost } from '../../../testing/fake-host';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectProgressBarComponent } from '../figures/project-progress-bar.component';
import { QuevantDialogComponent } from '../figures/quevant-dialog.component';
import { ProjectTelemetryService } from '../project-telemetry';
import { BreakdownItem, ImportsPage, Project } from '../project.models';
import { ProjectSyncService } from '../project/project-sync.service';
import { ProjectStore } from '../project/project.store';
import { SyncHistoryStore } from '../project/sync-history.store';
import { EditBudgetComponent } from './edit-budget.component';
import { EditSizeComponent } from './edit-size.component';
import { ProjectEmissionKpisComponent } from './project-emission-kpis.component';
import { ProjectPieChartComponent } from './project-pie-chart.component';

beforeAll(stubModalDialogs);

const walls: BreakdownItem = {
  id: 'Walls',
  name: 'Walls',
  carbon: 1,
  carbonGFA: 1,
  quantities: [],
  dataSources: [],
  percent: 100,
  color: '#EA5545',
};

function mount(
  project: Partial<Project>,
  options: {
    navigation?: boolean;
    imports?: number;
    activeImport?: string | null;
    showBudget?: boolean;
  } = {},
) {
  TestBed.resetTestingModule();
  localStorage.clear();
  const sent: object[] = [];
  const records = Array.from({ length: options.imports ?? 0 }, (_, i) => ({
    id: `i${i}`,
    status: 'DONE',
  }));
  TestBed.configureTestingModule({
    providers: [
      provideTranslateService(),
      { provide: HOST, useValue: new FakeHost().asHost() },
      { provide: ProjectStore, useValue: {} },
      {
        provide: ProjectSyncService,
        useValue: { activeImport: signal(options.activeImport ?? null) },
      },
      {
        provide: SyncHistoryStore,
        useValue: {
          imports: signal<ImportsPage>({ data: records, meta: { page: 1, totalPages: 1 } }),
        },
      },
      { provide: ProjectTelemetryService, useValue: { send: (e: object) => sent.push({ ...e }) } },
    ],
  });
  TestBed.inject(TranslateService).setTranslation('en', {
    'project.overview.sustainability-budget.over-budget': '{{ value }} ton over budget',
    'project.overview.sustainability-budget.within-budget': '{{ value }} ton within budget',
  });
  TestBed.inject(TranslateService).use('en');
  const fixture = TestBed.createComponent(ProjectEmissionKpisComponent);
  fixture.componentRef.setInput('project', { id: 'p1', name: 'P', ...project });
  fixture.componentRef.setInput('projectData', [walls]);
  fixture.componentRef.setInput('title', 'Sustainability budget');
  fixture.componentRef.setInput('isLoading', false);
  fixture.componentRef.setInput('pieChartConfig', {
    navigation: { enabled: options.navigation ?? true },
    disableAnimation: true,
  });
  if (options.showBudget !== undefined)
    fixture.componentRef.setInput('showBudget', options.showBudget);
  fixture.detectChanges();
  const el: HTMLElement = fixture.nativeElement;
  const text = (id: string) =>
    el.querySelector(`[data-testid="${id}"]`)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const all = <T>(type: new (...a: never[]) => T): T[] =>
    fixture.debugElement.queryAll(By.directive(type)).map((d) => d.componentInstance);
  return { fixture, el, text, all, sent };
}

describe('project-emission-kpis', () => {
  it('at 150 kg/m² against 120 per m²: a full red bar, a second one a second later, 30 ton over', () => {
    const t = mount({ budget: 120000, gfa: 1000, totalCarbonGFA: 150, totalCarbon: 150000 });
    expect(t.text('co2-per-m2')).toBe('150 kg');
    expect(t.text('total')).toBe('150 ton of 120 ton');
    const [first, second] = t.all(ProjectProgressBarComponent);
    expect([first.value(), first.progressColor(), first.animationDelay()]).toEqual([
      125,
      'var(--error-50)',
      '0ms',
    ]);
    expect([second.value(), second.progressColor(), second.animationDelay()]).toEqual([
      100,
      'var(--error-50)',
      '1000ms',
    ]);
    expect(t.text('budget-text')).toBe('30 ton over budget');
    expect(t.all(EditBudgetComponent)[0].budgetm2()).toBe(120);
  });

  it('within budget: a green bar, an empty second one', () => {
    const t = mount({ budget: 120000, gfa: 1000, totalCarbonGFA: 90, totalCarbon: 90000 });
    const [first, second] = t.all(ProjectProgressBarComponent);
    expect([first.value(), first.progressColor()]).toEqual([75, 'var(--CTA-100)']);
    expect(second.value()).toBe(0);
    expect(t.text('budget-text')).toBe('30 ton within budget');
  });

  it.each([
    ['no budget', { budget: null, gfa: 1000, totalCarbon: 5000 }],
    ['no size', { budget: 1000, gfa: null }],
    ['no figures at all', {}],
    [
      'negative and huge figures',
      { budget: -5, gfa: 1e30, totalCarbon: -1e25, totalCarbonGFA: 1e300 },
    ],
  ])('shows what it can with %s', (_name, fields) => {
    const project = fields as Partial<Project>;
    const t = mount(project);
    expect(t.el.textContent).not.toMatch(/NaN|Infinity|undefined|null/);
    if (project.budget == null || project.gfa == null) {
      expect(t.text('budget-bars')).toBeNull();
      expect(t.text('budget-text')).toBeNull();
    }
  });

  it('without budget figures hides bars and budget editor', () => {
    const t = mount({ budget: 120000, gfa: 1000 }, { showBudget: false });
    expect(t.all(ProjectProgressBarComponent)).toEqual([]);
    expect(t.all(EditBudgetComponent)).toEqual([]);
  });

  it('hands a pressed slice on when navigation is on', () => {
    const t = mount({ hasRevitData: true });
    const pressed: string[] = [];
    t.fixture.componentInstance.pieChartDataClick.subscribe((i) => pressed.push(i.id));
    t.all(ProjectPieChartComponent)[0].dataClick.emit(walls);
    expect(pressed).toEqual(['Walls']);
    expect(t.sent).toEqual([]);
  });

  it('opens the second-product dialog for a pressed slice when navigation is off', () => {
    const t = mount({ hasRevitData: false }, { navigation: false });
    const pressed: string[] = [];
    t.fixture.componentInstance.pieChartDataClick.subscribe((i) => pressed.push(i.id));
    t.all(ProjectPieChartComponent)[0].dataClick.emit(walls);
    t.fixture.detectChanges();
    expect(pressed).toEqual([]);
    expect(t.all(QuevantDialogComponent)[0].open()).toBe(true);
    expect(t.sent).toEqual([
      expect.objectContaining({ eventName: 'Project_Product_Group_Clicked', project_id: 'p1' }),
    ]);
  });

  it('asks about the size after the second sync until the box is dismissed', () => {
    expect(mount({ gfa: 10 }, { imports: 1 }).text('size-info-box')).toBeNull();
    const t = mount({ gfa: 10 }, { imports: 2 });
    expect(t.text('size-info-box')).not.toBeNull();
    (t.el.querySelector('[data-testid="size-info-box"] button') as HTMLButtonElement).click();
    t.fixture.detectChanges();
    expect(t.text('size-info-box')).toBeNull();
    expect(localStorage.getItem('show-project-size-info-box')).toBe('false');
  });

  it('disables both editors while an import runs', () => {
    const t = mount({ budget: 1000, gfa: 10 }, { activeImport: 'imp-1' });
    expect(t.all(EditBudgetComponent)[0].disabled()).toBe(true);
    expect(t.all(EditSizeComponent)[0].disabled()).toBe(true);
  });

  it('shows a ring and placeholders while loading, and no chart', () => {
    const t = mount({ totalCarbon: 5 });
    t.fixture.componentRef.setInput('isLoading', true);
    t.fixture.detectChanges();
    expect(t.el.querySelector('[data-testid="kpis-loading-ring"]')).not.toBeNull();
    expect(t.all(ProjectPieChartComponent)).toEqual([]);
    expect(t.text('total')).toBeNull();
  });
});
