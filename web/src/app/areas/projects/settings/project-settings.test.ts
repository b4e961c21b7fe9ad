import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { Observable, Subject } from 'rxjs';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { HOST } from '../../../host/host';
import { FakeHost, flush } from '../../../testing/fake-host';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';
import { ProjectStore } from '../project/project.store';
import { Project, ProjectUpdate } from '../project.models';
import { ProjectSettingsComponent } from './project-settings.component';
import { SettingsForm, formFromProject, settingsUpdate } from './project-settings-form';
import { parseWholeAtLeastOne } from '../figures/figures';

beforeAll(stubModalDialogs);

describe('the project settings form', () => {
  it.each([
    ['1', 1],
    [' 250 ', 250],
    ['0', null], // a size of 0 would divide the budget by nothing
    ['-5', null],
    ['1.5', null],
    ['1e3', null],
    ['', null],
    ['99999999999999999999', null],
  ])('reads %j as the whole number %j', (text, value) => {
    expect(parseWholeAtLeastOne(text)).toBe(value);
  });

  it.each<[SettingsForm, ProjectUpdate | null]>([
    [
      { name: 'Harbour', size: '1000', budget: '' },
      { name: 'Harbour', gfa: 1000 },
    ],
    [
      { name: 'Harbour', size: '1000', budget: '  ' },
      { name: 'Harbour', gfa: 1000 },
    ],
    [
      { name: ' Harbour ', size: '2000', budget: '120' },
      { name: 'Harbour', gfa: 2000, budget: 240_000 },
    ],
    [{ name: '', size: '1000', budget: '' }, null],
    [{ name: '   ', size: '1000', budget: '' }, null],
    [
      { name: 'x'.repeat(100), size: '1', budget: '' },
      { name: 'x'.repeat(100), gfa: 1 },
    ],
    [{ name: 'x'.repeat(101), size: '1', budget: '' }, null],
    [{ name: 'Harbour', size: '0', budget: '' }, null],
    [{ name: 'Harbour', size: '', budget: '' }, null],
    [{ name: 'Harbour', size: '1000', budget: '0' }, null],
    [{ name: 'Harbour', size: '1000', budget: '12.5' }, null],
  ])('%j saves as %j', (form, update) => {
    expect(settingsUpdate(form)).toEqual(update);
  });

  it('sends no budget when neither the budget nor the size changed, so its rounding never shifts it', () => {
    // 100,000 kg on 333 m² shows 300 per m²; 300 x 333 would store 99,900.
    const loaded = formFromProject({ id: 'p', name: 'Harbour', gfa: 333, budget: 100_000 });
    expect(loaded.budget).toBe('300');
    expect(settingsUpdate({ ...loaded, name: 'Harbour II' }, loaded)).toEqual({
      name: 'Harbour II',
      gfa: 333,
    });
    // A changed size keeps the budget per m², a changed budget is stored.
    expect(settingsUpdate({ ...loaded, size: '400' }, loaded)).toEqual({
      name: 'Harbour',
      gfa: 400,
      budget: 120_000,
    });
    expect(settingsUpdate({ ...loaded, budget: '310' }, loaded)).toEqual({
      name: 'Harbour',
      gfa: 333,
      budget: 103_230,
    });
  });

  it.each<[Partial<Project>, SettingsForm]>([
    [
      { gfa: 1000, budget: 120_000 },
      { name: 'Harbour', size: '1000', budget: '120' },
    ],
    [
      { gfa: 1000, budget: null },
      { name: 'Harbour', size: '1000', budget: '' },
    ],
    [
      { gfa: 0, budget: 120_000 },
      { name: 'Harbour', size: '', budget: '' },
    ],
    [
      { gfa: null, budget: 5 },
      { name: 'Harbour', size: '', budget: '' },
    ],
    [
      { gfa: 333, budget: 100_000 },
      { name: 'Harbour', size: '333', budget: '300' },
    ],
  ])('fills from %j as %j', (fields, form) => {
    expect(formFromProject({ id: 'p-1', name: 'Harbour', ...fields })).toEqual(form);
  });
});

describe('project-settings', () => {
  const base: Project = {
    id: 'p-1',
    name: 'Harbour',
    gfa: 1000,
    budget: 120_000,
    includeBiogenic: true,
    conservativeValue: false,
    filePath: '/models/harbour.rvt',
  };

  function setup(project: Project = base) {
    const host = new FakeHost();
    const files = new Set(['/models/harbour.rvt', '/models/moved.rvt']);
    let picked: string | null = null;
    host.handlers['plugin:fs|exists'] = (args) => files.has(args['path'] as string);
    host.handlers['plugin:dialog|open'] = () => picked;
    const updates: [string, ProjectUpdate][] = [];
    const deletes: string[] = [];
    let pending = new Subject<void>();
    const state = signal<Project | null>(project);
    const store = {
      project: state,
      isLoadingProject: signal(false),
      updateProject: (id: string, body: ProjectUpdate): Observable<void> => {
        updates.push([id, body]);
        pending = new Subject<void>();
        return pending;
      },
      deleteProject: (id: string): Observable<void> => {
        deletes.push(id);
        pending = new Subject<void>();
        return pending;
      },
      updateFilePath: vi.fn(async (path: string) =>
        state.update((p) => ({ ...p!, filePath: path })),
      ),
    };
    TestBed.configureTestingModule({
      providers: [
        provideRouter([]),
        provideTranslateService(),
        { provide: HOST, useValue: host.asHost() },
        { provide: ProjectStore, useValue: store },
      ],
    });
    const navigate = vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockResolvedValue(true);
    const toasts = TestBed.inject(ToasterService);
    const fixture = TestBed.createComponent(ProjectSettingsComponent);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const q = <E extends HTMLElement = HTMLElement>(test: string) =>
      el.querySelector<E>(`[data-test="${test}"]`);
    // Twice: a published project is looked for (an effect), and the answer comes after.
    const render = async () => {
      for (let i = 0; i < 2; i++) {
        await flush();
        fixture.detectChanges();
      }
    };
    const type = async (test: string, value: string) => {
      const field = q<HTMLInputElement>(test)!;
      field.value = value;
      field.dispatchEvent(new Event('input'));
      await render();
    };
    const saveButton = () => q<HTMLButtonElement>('settings-save')!;
    const toastTitles = () => toasts.toasts().map((t) => `${t.type}: ${t.title}`);
    return {
      host,
      files,
      el,
      q,
      render,
      type,
      saveButton,
      toastTitles,
      updates,
      deletes,
      store,
      state,
      navigate,
      pick: (path: string | null) => (picked = path),
      answer: () => {
        pending.next();
        pending.complete();
      },
      fail: () => pending.error(new Error('500')),
    };
  }

  it('fills the fields from the project and shows an error only once a field was changed', async () => {
    const { q, type, render, saveButton, state } = setup();
    await render();
    expect(q<HTMLInputElement>('settings-name')!.value).toBe('Harbour');
    expect(q<HTMLInputElement>('settings-size')!.value).toBe('1000');
    expect(q<HTMLInputElement>('settings-budget')!.value).toBe('120');
    expect(q<HTMLInputElement>('settings-biogenic')!.checked).toBe(true);
    expect(q<HTMLInputElement>('settings-biogenic')!.disabled).toBe(true);
    expect(q<HTMLInputElement>('settings-conservative')!.checked).toBe(false);
    expect(q('size-error')).toBeNull();

    await type('settings-size', '0');
    expect(q('size-error')).not.toBeNull();
    expect(saveButton().disabled).toBe(true);
    await type('settings-budget', '1.5');
    expect(q('budget-error')).not.toBeNull();
    await type('settings-name', '');
    expect(q('name-error')).not.toBeNull();

    // A new record of the project fills the fields again.
    state.set({ ...base, name: 'Harbour II', gfa: 2000, budget: null });
    await render();
    expect(q<HTMLInputElement>('settings-name')!.value).toBe('Harbour II');
    expect(q<HTMLInputElement>('settings-budget')!.value).toBe('');
    expect([q('size-error'), q('budget-error'), q('name-error')]).toEqual([null, null, null]);
    expect(saveButton().disabled).toBe(false);
  });

  it('saves without a budget when the field is empty, busy while it runs, and reports the outcome', async () => {
    const { q, type, render, saveButton, updates, answer, fail, toastTitles } = setup();
    await type('settings-budget', '');
    await type('settings-size', '1500');
    saveButton().click();
    await render();
    expect(updates).toEqual([['p-1', { name: 'Harbour', gfa: 1500 }]]);
    expect(saveButton().disabled).toBe(true);
    answer();
    await render();
    expect(saveButton().disabled).toBe(false);
    expect(toastTitles()).toEqual(['success: project.settings.success']);

    await type('settings-budget', '100');
    q<HTMLFormElement>('settings-save')!.closest('form')!.dispatchEvent(new Event('submit'));
    await render();
    expect(updates[1]).toEqual(['p-1', { name: 'Harbour', gfa: 1500, budget: 150_000 }]);
    fail();
    await render();
    expect(saveButton().disabled).toBe(false);
    expect(toastTitles()).toEqual([
      'success: project.settings.success',
      'alert: project.settings.error',
    ]);
  });

  it('shows a missing model in red with "locate", and stores a located file that exists through the host dialog', async () => {
    const { q, render, files, pick, store, host } = setup();
    await render();
    expect(q('model-path')!.classList).not.toContain('error');
    expect(q('model-browse')!.textContent!.trim()).toBe('project.settings.connected-model.browse');

    files.delete('/models/harbour.rvt');
    store.project.set({ ...base }); // published again: looked for again
    await render();
    expect(q('model-path')!.classList).toContain('error');
    expect(q('model-browse')!.textContent!.trim()).toBe('project.settings.connected-model.locate');
    expect(q('model-missing')).not.toBeNull();

    const locate = async () => {
      q<HTMLButtonElement>('model-browse')!.click();
      await render();
    };
    pick(null); // cancelled
    await locate();
    pick('/models/gone.rvt'); // does not exist
    await locate();
    expect(store.updateFilePath).not.toHaveBeenCalled();

    pick('/models/moved.rvt');
    await locate();
    expect(store.updateFilePath).toHaveBeenCalledWith('/models/moved.rvt');
    expect(host.callsOf('plugin:dialog|open').map((c) => c.args)).toEqual(
      Array(3).fill({ directory: false, filters: [{ name: 'Revit', extensions: ['rvt'] }] }),
    );
    expect(q('model-path')!.textContent).toContain('/models/moved.rvt');
    expect(q('model-path')!.classList).not.toContain('error');
    expect(q('model-missing')).toBeNull();
  });

  it('shows no connected model without a file path', async () => {
    const { q, render } = setup({ ...base, filePath: null });
    await render();
    expect(q('connected-model')).toBeNull();
  });

  it('deletes only with exactly "DELETE"; a failure keeps the dialog, success leaves for the list', async () => {
    const { q, type, render, deletes, answer, fail, toastTitles, navigate, el } = setup();
    q<HTMLButtonElement>('delete-open')!.click();
    await render();
    expect(el.querySelector('dialog[open]')).not.toBeNull();
    const confirm = () => q<HTMLButtonElement>('delete-confirm')!;
    expect(confirm().disabled).toBe(true);
    for (const typed of ['delete', 'Delete', 'DELETE ', ' DELETE']) {
      await type('delete-confirmation', typed);
      expect(confirm().disabled).toBe(true);
    }
    await type('delete-confirmation', 'DELETE');
    expect(confirm().disabled).toBe(false);

    confirm().click();
    await render();
    expect(deletes).toEqual(['p-1']);
    expect(confirm().disabled).toBe(true); // while it runs
    fail();
    await render();
    expect(toastTitles()).toEqual(['alert: project.settings.delete.error']);
    expect(el.querySelector('dialog[open]')).not.toBeNull();
    expect(navigate).not.toHaveBeenCalled();

    confirm().click();
    await render();
    answer();
    await render();
    expect(deletes).toEqual(['p-1', 'p-1']);
    expect(toastTitles()).toContain('success: project.settings.delete.success');
    expect(navigate).toHaveBeenCalledWith('/app/projects');
  });
});
