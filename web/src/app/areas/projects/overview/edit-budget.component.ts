import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { dynamicDecimal, finite, isNumber, parseWholeAtLeastOne } from '../figures/figures';
import { ProjectSetBudgetEvent, ProjectTelemetryService } from '../project-telemetry';
import { ProjectStore } from '../project/project.store';
import { cleanProduct } from './overview-figures';
import { runUpdate } from './project-update';

/**
 * The budget per m² and its dialog. The service keeps the whole project's
 * budget, so a save sends the entered value times the project's size.
 */
@Component({
  selector: 'edit-budget',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent, TooltipDirective],
  template: `
    <button
      type="button"
      class="orvel-button text small edit"
      data-testid="edit-budget"
      [disabled]="disabled()"
      [tooltip]="'project.overview.edit-budget.tooltip' | translate"
      [t-disabled]="!disabled()"
      (click)="openDialog()"
    >
      @if (budgetText(); as budget) {
        {{ 'project.overview.sustainability-budget.budget' | translate: { budget } }}
      } @else {
        {{ 'project.overview.sustainability-budget.no-budget' | translate }}
      }
      <i class="iconoir-edit-pencil" aria-hidden="true"></i>
    </button>
    <orvel-modal
      [open]="open()"
      [title]="'project.overview.edit-budget-modal.title' | translate"
      [descriptionHtml]="
        ('project.overview.edit-budget-modal.description-1' | translate) +
        ' <br /> ' +
        ('project.overview.edit-budget-modal.description-2' | translate)
      "
      [primaryButton]="save"
      (onClose)="closeDialog()"
    >
      <label class="field">
        <span class="orvel-body-s">{{
          'project.overview.edit-budget-modal.input-label' | translate
        }}</span>
        <span class="input-row">
          <input
            class="orvel-input"
            type="number"
            min="1"
            step="1"
            data-testid="budget-input"
            [attr.aria-invalid]="showError()"
            [placeholder]="'project.overview.edit-budget-modal.input-placeholder' | translate"
            [value]="text()"
            (input)="onInput($event)"
          />
          <span class="unit orvel-body-s text-light">kg CO2e / m² GFA</span>
        </span>
      </label>
      @if (showError()) {
        <p class="orvel-error-message orvel-body-s">
          {{ 'project.overview.edit-budget.error' | translate }}
        </p>
      }
      <div class="actions">
        <button
          type="button"
          class="orvel-button secondary"
          data-testid="budget-remove"
          [disabled]="removing() || saving()"
          (click)="remove()"
        >
          @if (removing()) {
            <i class="iconoir-refresh-double spin" aria-hidden="true"></i>
          }
          {{ 'remove' | translate }}
        </button>
        <button
          #save
          type="button"
          class="orvel-button"
          data-testid="budget-save"
          [disabled]="saving() || removing()"
          (click)="submit()"
        >
          @if (saving()) {
            <i class="iconoir-refresh-double spin" aria-hidden="true"></i>
          }
          {{ 'project.overview.edit-budget-modal.primary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .edit {
      gap: 0.25rem;
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
    }
    .input-row {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .unit {
      white-space: nowrap;
    }
    .actions {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
      margin-top: 1.5rem;
    }
    .spin {
      animation: spin 1s linear infinite;
    }
    @keyframes spin {
      to {
        transform: rotate(360deg);
      }
    }
  `,
})
export class EditBudgetComponent {
  /** Budget per m² of the project, none without a budget. */
  readonly budgetm2 = input<number | null | undefined>(null);
  readonly projectId = input<string | null | undefined>(null);
  readonly projectSize = input<number | null | undefined>(null);
  readonly disabled = input(false);

  private readonly store = inject(ProjectStore);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);
  private readonly telemetry = inject(ProjectTelemetryService);

  protected readonly open = signal(false);
  protected readonly text = signal('');
  protected readonly showError = signal(false);
  protected readonly saving = signal(false);
  protected readonly removing = signal(false);
  protected readonly budgetText = computed(() => {
    const b = this.budgetm2();
    return isNumber(b) && b !== 0 ? dynamicDecimal(b) : null;
  });

  protected openDialog(): void {
    if (this.disabled()) return;
    const b = this.budgetm2();
    this.text.set(isNumber(b) ? String(b) : '');
    this.showError.set(false);
    this.open.set(true);
  }

  protected closeDialog(): void {
    this.open.set(false);
    this.text.set('');
    this.showError.set(false);
  }

  protected onInput(event: Event): void {
    this.text.set((event.target as HTMLInputElement).value);
    this.showError.set(false);
  }

  protected submit(): void {
    if (this.saving() || this.removing()) return;
    const id = this.projectId();
    const size = finite(this.projectSize());
    // The budget is kept for the whole project: without a size it cannot be
    // computed from the per-m² value (and the page would divide by zero).
    if (!id || size <= 0) {
      this.somethingWrong();
      return;
    }
    const value = parseWholeAtLeastOne(this.text());
    if (value === null) {
      this.showError.set(true);
      return;
    }
    const old = this.oldBudget();
    this.saving.set(true);
    runUpdate(this.store.updateProject(id, { budget: cleanProduct(value, size) }), {
      ok: () => {
        this.saving.set(false);
        this.closeDialog();
        this.telemetry.send(new ProjectSetBudgetEvent(id, old, value));
      },
      failed: () => {
        this.saving.set(false);
        this.somethingWrong();
      },
    });
  }

  protected remove(): void {
    if (this.saving() || this.removing()) return;
    const id = this.projectId();
    if (!id) {
      this.somethingWrong();
      return;
    }
    const old = this.oldBudget();
    this.removing.set(true);
    runUpdate(this.store.updateProject(id, { budget: null }), {
      ok: () => {
        this.removing.set(false);
        this.telemetry.send(new ProjectSetBudgetEvent(id, old, null));
      },
      failed: () => {
        this.removing.set(false);
        this.somethingWrong();
      },
    });
  }

  private oldBudget(): number | null {
    const b = this.budgetm2();
    return isNumber(b) ? b : null;
  }

  private somethingWrong(): void {
    this.toaster.showToast({
      title: this.translate.instant('project.overview.something-wrong'),
      type: 'alert',
    });
  }
}
