import { ChangeDetectionStrategy, Component, inject, input, signal } from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { DynamicDecimalPipe, finite, isNumber, parseWholeAtLeastOne } from '../figures/figures';
import { ProjectSetSizeEvent, ProjectTelemetryService } from '../project-telemetry';
import { ProjectUpdate } from '../project.models';
import { ProjectStore } from '../project/project.store';
import { cleanProduct } from './overview-figures';
import { runUpdate } from './project-update';

/**
 * The project's size (m² GFA) and its dialog. A new size carries the budget
 * along, so the budget per m² the user set stays the same.
 */
@Component({
  selector: 'edit-size',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent, TooltipDirective, DynamicDecimalPipe],
  template: `
    <button
      type="button"
      class="orvel-button secondary edit"
      data-testid="edit-size"
      [disabled]="disabled()"
      [tooltip]="'project.overview.size.tooltip' | translate"
      [t-disabled]="!disabled()"
      (click)="openDialog()"
    >
      <span>{{ size() | dynamicDecimal }} m²</span>
      <i class="iconoir-edit-pencil" aria-hidden="true"></i>
    </button>
    <orvel-modal
      [open]="open()"
      [title]="'project.overview.edit-size-modal.title' | translate"
      [description]="
        ('project.overview.edit-size-modal.description-1' | translate) +
        ' ' +
        ('project.overview.edit-size-modal.description-2' | translate)
      "
      [primaryButton]="save"
      (onClose)="closeDialog()"
    >
      <label class="field">
        <span class="orvel-body-s">{{
          'project.overview.edit-size-modal.input-label' | translate
        }}</span>
        <span class="input-row">
          <input
            class="orvel-input"
            type="number"
            min="1"
            step="1"
            data-testid="size-input"
            [attr.aria-invalid]="showError()"
            [placeholder]="'project.overview.edit-size-modal.input-placeholder' | translate"
            [value]="text()"
            (input)="onInput($event)"
          />
          <span class="unit orvel-body-s text-light">m² GFA</span>
        </span>
      </label>
      @if (showError()) {
        <p class="orvel-error-message orvel-body-s">
          {{ 'project.overview.edit-size.error' | translate }}
        </p>
      }
      <div class="actions">
        <button
          #save
          type="button"
          class="orvel-button"
          data-testid="size-save"
          [disabled]="saving()"
          (click)="submit()"
        >
          @if (saving()) {
            <i class="iconoir-refresh-double spin" aria-hidden="true"></i>
          }
          {{ 'project.overview.edit-size-modal.primary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .edit {
      width: 100%;
      justify-content: space-between;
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
export class EditSizeComponent {
  readonly budgetm2 = input<number | null | undefined>(null);
  readonly projectSize = input<number | null | undefined>(null);
  readonly projectId = input<string | null | undefined>(null);
  readonly disabled = input(false);

  private readonly store = inject(ProjectStore);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);
  private readonly telemetry = inject(ProjectTelemetryService);

  protected readonly open = signal(false);
  protected readonly text = signal('');
  protected readonly showError = signal(false);
  protected readonly saving = signal(false);
  protected size(): number {
    return finite(this.projectSize());
  }

  protected openDialog(): void {
    if (this.disabled()) return;
    this.text.set('');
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
    if (this.saving()) return;
    const id = this.projectId();
    if (!id) {
      this.somethingWrong();
      return;
    }
    const entered = this.text().trim();
    if (entered === '' || !Number.isFinite(Number(entered))) return;
    // 0 is refused like any other size below 1: every per-m² figure divides by it.
    const size = parseWholeAtLeastOne(entered);
    if (size === null) {
      this.showError.set(true);
      return;
    }
    const body: ProjectUpdate = { gfa: size };
    const perM2 = this.budgetm2();
    if (isNumber(perM2) && perM2 !== 0) {
      body.budget = cleanProduct(perM2, size);
    }
    const old = this.projectSize();
    this.saving.set(true);
    runUpdate(this.store.updateProject(id, body), {
      ok: () => {
        this.saving.set(false);
        this.closeDialog();
        this.telemetry.send(new ProjectSetSizeEvent(id, isNumber(old) ? old : null, size));
      },
      failed: () => {
        this.saving.set(false);
        this.somethingWrong();
      },
    });
  }

  private somethingWrong(): void {
    this.toaster.showToast({
      title: this.translate.instant('project.overview.something-wrong'),
      type: 'alert',
    });
  }
}
