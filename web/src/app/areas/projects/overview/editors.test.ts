import { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { Subject } from 'rxjs';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectTelemetryService } from '../project-telemetry';
import { ProjectUpdate } from '../project.models';
import { ProjectStore } from '../project/project.store';
import { EditBudgetComponent } from './edit-budget.component';
import { EditSizeComponent } from './edit-size.component';

beforeAll(stubModalDialogs);

/** A project store whose updates wait until the test answers them. */
function fakeStore() {
  const calls: { id: string; body: ProjectUpdate; answer: Subject<void> }[] = [];
  return {
    calls,
    updateProject: (id: string, body: ProjectUpdate) => {
      const answer = new Subject<void>();
      calls.push({ id, body, answer });
      return answer.asObservable();
    },
  };
}

function mount<T>(component: Type<T>, inputs: Record<string, unknown>) {
  const store = fakeStore();
  const sent: { name: string; [k: string]: unknown }[] = [];
  TestBed.configureTestingModule({
    providers: [
      provideTranslateService(),
      { provide: ProjectStore, useValue: store },
      {
        provide: ProjectTelemetryService,
        useValue: { send: (e: never) => sent.push({ ...(e as object) } as never) },
      },
    ],
  });
  const fixture = TestBed.createComponent(component);
  for (const [k, v] of Object.entries(inputs)) fixture.componentRef.setInput(k, v);
  document.body.appendChild(fixture.nativeElement);
  fixture.detectChanges();
  const el: HTMLElement = fixture.nativeElement;
  const q = <E extends HTMLElement>(id: string) => el.querySelector<E>(`[data-testid="${id}"]`)!;
  const type = (id: string, text: string) => {
    const input = q<HTMLInputElement>(id);
    input.value = text;
    input.dispatchEvent(new Event('input'));
    fixture.detectChanges();
  };
  const press = (id: string) => {
    q(id).click();
    fixture.detectChanges();
  };
  const dialogOpen = () => el.querySelector('dialog')!.hasAttribute('open');
  const toasts = () =>
    TestBed.inject(ToasterService)
      .toasts()
      .map((t) => `${t.type}:${t.title}`);
  return { fixture, store, sent, q, type, press, dialogOpen, toasts };
}

describe('edit-budget', () => {
  afterEach(() => TestBed.inject(ToasterService).dismissAll());

  it('shows 120,000 kg on 1,000 m² as 120 per m² and fills the dialog with it', () => {
    const t = mount(EditBudgetComponent, {
      budgetm2: 120000 / 1000,
      projectId: 'p1',
      projectSize: 1000,
    });
    expect(t.q('edit-budget').textContent).toContain(
      'project.overview.sustainability-budget.budget',
    );
    t.press('edit-budget');
    expect(t.dialogOpen()).toBe(true);
    expect(t.q<HTMLInputElement>('budget-input').value).toBe('120');
  });

  it('sends the entered per-m² budget times the size, then closes and reports old and new', () => {
    const t = mount(EditBudgetComponent, { budgetm2: 120, projectId: 'p1', projectSize: 1000 });
    t.press('edit-budget');
    t.type('budget-input', '150');
    t.press('budget-save');
    expect(t.store.calls.map((c) => [c.id, c.body])).toEqual([['p1', { budget: 150000 }]]);
    expect(t.q<HTMLButtonElement>('budget-save').disabled).toBe(true);
    t.store.calls[0].answer.complete();
    t.fixture.detectChanges();
    expect(t.dialogOpen()).toBe(false);
    expect(t.sent).toEqual([
      expect.objectContaining({ project_id: 'p1', old_budget: 120, new_budget: 150 }),
    ]);
  });

  it.each([
    ['no size', { projectId: 'p1', projectSize: null }],
    ['a size of 0', { projectId: 'p1', projectSize: 0 }],
    ['no project id', { projectId: null, projectSize: 1000 }],
  ])('refuses to save with %s and says something went wrong', (_name, inputs) => {
    const t = mount(EditBudgetComponent, { budgetm2: null, ...inputs });
    t.press('edit-budget');
    t.type('budget-input', '100');
    t.press('budget-save');
    expect(t.store.calls).toEqual([]);
    expect(t.toasts()).toEqual(['alert:project.overview.something-wrong']);
  });

  it.each(['0', '-5', '1.5', ''])('shows the error for %o and sends nothing', (text) => {
    const t = mount(EditBudgetComponent, { budgetm2: null, projectId: 'p1', projectSize: 1000 });
    t.press('edit-budget');
    t.type('budget-input', text);
    t.press('budget-save');
    expect(t.store.calls).toEqual([]);
    expect(t.fixture.nativeElement.textContent).toContain('project.overview.edit-budget.error');
  });

  it('clears the busy state when the save fails and keeps the dialog open', () => {
    const t = mount(EditBudgetComponent, { budgetm2: 120, projectId: 'p1', projectSize: 1000 });
    t.press('edit-budget');
    t.type('budget-input', '90');
    t.press('budget-save');
    t.store.calls[0].answer.error(new Error('500'));
    t.fixture.detectChanges();
    expect(t.q<HTMLButtonElement>('budget-save').disabled).toBe(false);
    expect(t.dialogOpen()).toBe(true);
    expect(t.toasts()).toEqual(['alert:project.overview.something-wrong']);
    expect(t.sent).toEqual([]);
  });

  it('removes the budget with null and stays open', () => {
    const t = mount(EditBudgetComponent, { budgetm2: 120, projectId: 'p1', projectSize: 1000 });
    t.press('edit-budget');
    t.press('budget-remove');
    expect(t.store.calls[0].body).toEqual({ budget: null });
    t.store.calls[0].answer.next();
    t.fixture.detectChanges();
    expect(t.dialogOpen()).toBe(true);
    expect(t.sent).toEqual([expect.objectContaining({ old_budget: 120, new_budget: null })]);
  });

  it('does not open while an import runs', () => {
    const t = mount(EditBudgetComponent, {
      budgetm2: 120,
      projectId: 'p1',
      projectSize: 1000,
      disabled: true,
    });
    expect(t.q<HTMLButtonElement>('edit-budget').disabled).toBe(true);
  });
});

describe('edit-size', () => {
  afterEach(() => TestBed.inject(ToasterService).dismissAll());

  it('carries a budget of 120 per m² from 1,000 to 2,000 m²: gfa 2000 and budget 240000', () => {
    const t = mount(EditSizeComponent, { budgetm2: 120, projectSize: 1000, projectId: 'p1' });
    expect(t.q('edit-size').textContent).toContain('1\u00a0000 m²');
    t.press('edit-size');
    t.type('size-input', '2000');
    t.press('size-save');
    expect(t.store.calls.map((c) => c.body)).toEqual([{ gfa: 2000, budget: 240000 }]);
    t.store.calls[0].answer.complete();
    t.fixture.detectChanges();
    expect(t.dialogOpen()).toBe(false);
    expect(t.sent).toEqual([
      expect.objectContaining({ project_id: 'p1', old_size: 1000, new_size: 2000 }),
    ]);
  });

  it('sends only the size when there is no budget', () => {
    const t = mount(EditSizeComponent, { budgetm2: null, projectSize: 1000, projectId: 'p1' });
    t.press('edit-size');
    t.type('size-input', '1500');
    t.press('size-save');
    expect(t.store.calls.map((c) => c.body)).toEqual([{ gfa: 1500 }]);
  });

  it.each(['0', '-1', '2.5'])('refuses a size of %o', (text) => {
    const t = mount(EditSizeComponent, { budgetm2: 120, projectSize: 1000, projectId: 'p1' });
    t.press('edit-size');
    t.type('size-input', text);
    t.press('size-save');
    expect(t.store.calls).toEqual([]);
    expect(t.fixture.nativeElement.textContent).toContain('project.overview.edit-size.error');
  });

  it('does nothing for an empty entry, and says something went wrong without a project', () => {
    const t = mount(EditSizeComponent, { budgetm2: null, projectSize: 1000, projectId: 'p1' });
    t.press('edit-size');
    t.press('size-save');
    expect(t.store.calls).toEqual([]);
    expect(t.dialogOpen()).toBe(true);
    t.fixture.componentRef.setInput('projectId', null);
    t.type('size-input', '10');
    t.press('size-save');
    expect(t.toasts()).toEqual(['alert:project.overview.something-wrong']);
  });

  it('clears the busy state when the save fails', () => {
    const t = mount(EditSizeComponent, { budgetm2: null, projectSize: 1000, projectId: 'p1' });
    t.press('edit-size');
    t.type('size-input', '10');
    t.press('size-save');
    expect(t.q<HTMLButtonElement>('size-save').disabled).toBe(true);
    t.store.calls[0].answer.error(new Error('boom'));
    t.fixture.detectChanges();
    expect(t.q<HTMLButtonElement>('size-save').disabled).toBe(false);
    expect(t.dialogOpen()).toBe(true);
    expect(t.toasts()).toEqual(['alert:project.overview.something-wrong']);
  });
});
