import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  linkedSignal,
  signal,
  untracked,
} from '@angular/core';
import { Router } from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { finalize } from 'rxjs';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { HOST } from '../../../host/host';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ProjectStore } from '../project/project.store';
import { PROJECT_NAME_MAX, Project } from '../project.models';
import {
  SettingsForm,
  budgetValid,
  formFromProject,
  nameValid,
  settingsUpdate,
  sizeValid,
} from './project-settings-form';

/** What the delete dialog wants typed, exactly. */
export const DELETE_CONFIRMATION = 'DELETE';

/** The file chooser's filter: Revit models only. */
const REVIT_FILTER = { name: 'Revit', extensions: ['rvt'] };

type Field = keyof SettingsForm;

/** The project's name, size, budget, local Revit file and deletion. */
@Component({
  selector: 'project-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent, TooltipDirective],
  template: `
    @if (project(); as project) {
      <section class="orvel-card">
        <h2 class="orvel-heading-s">{{ 'project.settings.title' | translate }}</h2>
        <p class="orvel-body-m text-light">{{ 'project.settings.description' | translate }}</p>
        <form novalidate (submit)="$event.preventDefault(); save()">
          <label class="field">
            <span class="orvel-body-s font-medium">{{
              'project.settings.project-name' | translate
            }}</span>
            <input
              class="orvel-input"
              data-test="settings-name"
              type="text"
              [maxLength]="typingLimit"
              [value]="form().name"
              [class.error]="showError('name')"
              (input)="typed('name', $any($event.target).value)"
              (blur)="touch('name')"
            />
            @if (showError('name')) {
              <span class="orvel-error-message orvel-notation-s" data-test="name-error">
                {{ 'project.create-dialog.input-name.error' | translate }}
              </span>
            }
          </label>
          <label class="field">
            <span class="orvel-body-s font-medium">{{
              'project.settings.project-size' | translate
            }}</span>
            <span class="with-unit">
              <input
                class="orvel-input"
                data-test="settings-size"
                type="text"
                inputmode="numeric"
                [value]="form().size"
                [class.error]="showError('size')"
                (input)="typed('size', $any($event.target).value)"
                (blur)="touch('size')"
              />
              <span class="unit">m²</span>
            </span>
            @if (showError('size')) {
              <span class="orvel-error-message orvel-notation-s" data-test="size-error">
                {{ 'project.overview.edit-size.error' | translate }}
              </span>
            }
          </label>
          <label class="field">
            <span class="orvel-body-s font-medium">{{
              'project.settings.project-budget' | translate
            }}</span>
            <span class="with-unit">
              <input
                class="orvel-input"
                data-test="settings-budget"
                type="text"
                inputmode="numeric"
                [placeholder]="'project.overview.edit-budget-modal.input-placeholder' | translate"
                [value]="form().budget"
                [class.error]="showError('budget')"
                (input)="typed('budget', $any($event.target).value)"
                (blur)="touch('budget')"
              />
              <span class="unit">CO2e / m2 GFA</span>
            </span>
            @if (showError('budget')) {
              <span class="orvel-error-message orvel-notation-s" data-test="budget-error">
                {{ 'project.overview.edit-budget.error' | translate }}
              </span>
            }
          </label>
          <label class="switch">
            <input
              type="checkbox"
              class="orvel-toggle"
              data-test="settings-biogenic"
              disabled
              [checked]="!!project.includeBiogenic"
            />
            <span class="orvel-body-s">{{ 'project.settings.biogenic' | translate }}</span>
          </label>
          <label class="switch">
            <input
              type="checkbox"
              class="orvel-toggle"
              data-test="settings-conservative"
              disabled
              [checked]="!!project.conservativeValue"
            />
            <span class="orvel-body-s">{{ 'project.settings.conservative' | translate }}</span>
          </label>
          <button
            type="submit"
            class="orvel-button small"
            data-test="settings-save"
            [class.loading]="saving()"
            [disabled]="!valid() || saving()"
          >
            {{ 'project.settings.save' | translate }}
          </button>
        </form>
      </section>

      @if (project.filePath; as filePath) {
        <section class="orvel-card" data-test="connected-model">
          <h2 class="orvel-heading-s">
            {{ 'project.settings.connected-model.title' | translate }}
          </h2>
          <p class="orvel-body-m text-light">
            {{ 'project.settings.connected-model.description' | translate }}
          </p>
          <span class="orvel-body-s font-medium">{{
            'project.settings.connected-model.path' | translate
          }}</span>
          <div class="row">
            <span
              class="path orvel-input"
              data-test="model-path"
              [class.error]="fileMissing()"
              [tooltip]="filePath"
            >
              <span class="revit-mark" aria-hidden="true">R</span>
              <bdi>{{ filePath }}</bdi>
            </span>
            <button
              type="button"
              class="orvel-button secondary small"
              data-test="model-browse"
              [disabled]="browsing()"
              (click)="browse()"
            >
              {{
                (fileMissing()
                  ? 'project.settings.connected-model.locate'
                  : 'project.settings.connected-model.browse'
                ) | translate
              }}
            </button>
          </div>
          @if (fileMissing()) {
            <p class="orvel-error-message orvel-notation-s" data-test="model-missing">
              {{ 'project.settings.connected-model.error' | translate }}
            </p>
          }
        </section>
      }

      <section class="orvel-card">
        <h2 class="orvel-heading-s">{{ 'project.settings.delete.title' | translate }}</h2>
        <p class="orvel-body-m text-light">
          {{ 'project.settings.delete.description' | translate }}
        </p>
        <button
          type="button"
          class="orvel-button danger small"
          data-test="delete-open"
          (click)="openDelete()"
        >
          {{ 'project.settings.delete.cta' | translate }}
        </button>
      </section>

      <orvel-modal
        [open]="deleteOpen()"
        [title]="'project.settings.delete.modal.title' | translate"
        [description]="'project.settings.delete.modal.description' | translate"
        iconClass="iconoir-web-window-xmark"
        iconBackground="var(--error-00)"
        [primaryButton]="confirmDelete"
        (onClose)="deleteOpen.set(false)"
      >
        <label class="field">
          <span class="orvel-body-s font-medium">{{
            'project.settings.delete.modal.input.label' | translate
          }}</span>
          <input
            class="orvel-input"
            data-test="delete-confirmation"
            type="text"
            autocomplete="off"
            [value]="confirmation()"
            (input)="confirmation.set($any($event.target).value)"
          />
        </label>
        <div class="dialog-actions">
          <button
            type="button"
            class="orvel-button secondary"
            data-test="delete-cancel"
            (click)="deleteOpen.set(false)"
          >
            {{ 'cancel' | translate }}
          </button>
          <button
            #confirmDelete
            type="button"
            class="orvel-button danger"
            data-test="delete-confirm"
            [class.loading]="deleting()"
            [disabled]="!canDelete()"
            (click)="deleteProject()"
          >
            {{ 'delete' | translate }}
          </button>
        </div>
      </orvel-modal>
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      gap: 1.5rem;
      max-width: 48rem;
    }
    section {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.5rem;
    }
    form {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 1rem;
      width: 100%;
      max-width: 32rem;
      margin-top: 1rem;
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 0.375rem;
      width: 100%;
    }
    .with-unit {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .with-unit input {
      flex: 1;
    }
    .unit {
      color: var(--text-light);
      white-space: nowrap;
    }
    .switch {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .row {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      width: 100%;
    }
    .path {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      flex: 1;
      min-width: 0;
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
    .path.error {
      border-color: var(--error-50);
      color: var(--error-100);
    }
    .revit-mark {
      display: inline-grid;
      place-items: center;
      flex: none;
      width: 1.125rem;
      height: 1.125rem;
      border-radius: 0.25rem;
      background: #1f5aa6;
      color: #fff;
      font-size: 0.6875rem;
      font-weight: 700;
    }
    .dialog-actions {
      display: flex;
      justify-content: flex-end;
      gap: 0.75rem;
      margin-top: 1.5rem;
    }
  `,
})
export class ProjectSettingsComponent {
  private readonly store = inject(ProjectStore);
  private readonly host = inject(HOST);
  private readonly router = inject(Router);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);

  /** Long names are typed in full and then shown as an error, not cut. */
  protected readonly typingLimit = PROJECT_NAME_MAX * 5;
  protected readonly project = this.store.project;

  /** The fields, filled again whenever the project is published. */
  protected readonly form = linkedSignal<Project | null, SettingsForm>({
    source: this.project,
    computation: (project) =>
      project ? formFromProject(project) : { name: '', size: '', budget: '' },
  });
  private readonly touched = linkedSignal<Project | null, ReadonlySet<Field>>({
    source: this.project,
    computation: () => new Set(),
  });
  protected readonly valid = computed(() => settingsUpdate(this.form()) !== null);
  protected readonly saving = signal(false);

  /** Whether the connected model's file is where the project says; null until known. */
  protected readonly fileExists = signal<boolean | null>(null);
  protected readonly fileMissing = computed(() => this.fileExists() === false);
  protected readonly browsing = signal(false);
  private fileCheck = 0;

  protected readonly deleteOpen = signal(false);
  protected readonly confirmation = signal('');
  protected readonly deleting = signal(false);
  protected readonly canDelete = computed(
    () => this.confirmation() === DELETE_CONFIRMATION && !this.deleting(),
  );

  constructor() {
    // The file is looked for again whenever the project is published; only
    // the newest look counts.
    effect(() => {
      const path = this.project()?.filePath ?? null;
      untracked(() => void this.checkFile(path));
    });
  }

  protected typed(field: Field, value: string): void {
    this.form.update((form) => ({ ...form, [field]: value }));
    this.touch(field);
  }

  protected touch(field: Field): void {
    if (!this.touched().has(field)) this.touched.update((set) => new Set(set).add(field));
  }

  /** A field shows its error once it was touched or changed. */
  protected showError(field: Field): boolean {
    if (!this.touched().has(field)) return false;
    const form = this.form();
    switch (field) {
      case 'name':
        return !nameValid(form.name);
      case 'size':
        return !sizeValid(form.size);
      case 'budget':
        return !budgetValid(form.budget);
    }
  }

  protected save(): void {
    const project = this.project();
    const body = settingsUpdate(this.form(), project ? formFromProject(project) : undefined);
    if (!project || !body || this.saving()) return;
    this.saving.set(true);
    this.store
      .updateProject(project.id, body)
      .pipe(finalize(() => this.saving.set(false)))
      .subscribe({
        complete: () => this.toast('success', 'project.settings.success'),
        error: () => this.toast('alert', 'project.settings.error'),
      });
  }

  /** Opens the file chooser; a chosen model that exists and differs becomes the project's file. */
  protected async browse(): Promise<void> {
    const current = this.project()?.filePath ?? null;
    this.browsing.set(true);
    try {
      const chosen = await this.host
        .invoke<string | null>('plugin:dialog|open', { directory: false, filters: [REVIT_FILTER] })
        .catch(() => null);
      if (typeof chosen !== 'string' || chosen === '' || !(await this.exists(chosen))) return;
      if (chosen === current) {
        this.fileExists.set(true);
        return;
      }
      await this.store.updateFilePath(chosen);
    } catch {
      // The store has reported why; the old path stays.
    } finally {
      this.browsing.set(false);
    }
  }

  protected openDelete(): void {
    this.confirmation.set('');
    this.deleteOpen.set(true);
  }

  protected deleteProject(): void {
    const project = this.project();
    if (!project || !this.canDelete()) return;
    this.deleting.set(true);
    this.store
      .deleteProject(project.id)
      .pipe(finalize(() => this.deleting.set(false)))
      .subscribe({
        complete: () => {
          this.toast('success', 'project.settings.delete.success');
          this.deleteOpen.set(false);
          void this.router.navigateByUrl('/app/projects').catch(() => undefined);
        },
        error: () => this.toast('alert', 'project.settings.delete.error'),
      });
  }

  private async checkFile(path: string | null): Promise<void> {
    const check = ++this.fileCheck;
    this.fileExists.set(null);
    if (!path) return;
    const found = await this.exists(path);
    if (check === this.fileCheck) this.fileExists.set(found);
  }

  private exists(path: string): Promise<boolean> {
    return this.host
      .invoke<boolean>('plugin:fs|exists', { path })
      .then((found) => found === true)
      .catch(() => false);
  }

  private toast(type: 'success' | 'alert', key: string): void {
    this.toaster.showToast({ type, title: this.translate.instant(key) as string });
  }
}
