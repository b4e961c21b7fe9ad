import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  computed,
  inject,
  output,
  signal,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { Router } from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { delay, tap } from 'rxjs';
import { ModalComponent, StepperConfig } from '../../../ui/modal/modal.component';
import { ProjectApiService } from '../project-api.service';
import { ProjectCreateEvent, ProjectTelemetryService } from '../project-telemetry';
import { OPEN_SYNC_MODAL, PROJECT_NAME_MAX } from '../project.models';

/** How long the new project's service side gets before its page opens. */
export const CREATED_PAUSE_MS = 4_000;

export function validProjectName(name: string): boolean {
  return name.trim() !== '' && name.length <= PROJECT_NAME_MAX;
}

/** The size field's text as a floor area of at least 1 m², or null. */
export function projectSize(text: string): number | null {
  if (text.trim() === '') return null;
  const size = Number(text);
  return Number.isFinite(size) && size >= 1 ? size : null;
}

/**
 * Creates a project from its name and size and opens its page, which then
 * offers to connect a model. A refused creation (its toast shown) leaves the
 * dialog as it was, so the user can correct and send again.
 */
@Component({
  selector: 'create-project',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ModalComponent],
  template: `
    <orvel-modal
      [open]="true"
      [title]="'project.create-dialog.title' | translate"
      [description]="'project.create-dialog.description' | translate"
      [stepperConfig]="stepper()"
      [primaryButton]="submit"
      [disableClose]="busy()"
      (onClose)="onClose.emit()"
    >
      <form class="form" novalidate (submit)="$event.preventDefault(); create()">
        <label class="field">
          <span class="orvel-body-s font-medium">{{
            'project.create-dialog.input-name' | translate
          }}</span>
          <input
            class="orvel-input"
            data-test="create-name"
            autocomplete="off"
            [maxLength]="nameMax"
            [placeholder]="'project.create-dialog.input-name.placeholder' | translate"
            [value]="name()"
            [class.error]="nameError()"
            [attr.aria-invalid]="nameError()"
            (input)="name.set($any($event.target).value); nameTouched.set(true)"
            (blur)="nameTouched.set(true)"
          />
          @if (nameError()) {
            <span class="orvel-error-message orvel-notation-s" data-test="create-name-error">{{
              'project.create-dialog.input-name.error' | translate
            }}</span>
          }
        </label>
        <label class="field">
          <span class="orvel-body-s font-medium">{{
            'project.create-dialog.input-size' | translate
          }}</span>
          <span class="with-unit">
            <input
              class="orvel-input"
              data-test="create-size"
              type="number"
              min="1"
              step="any"
              inputmode="decimal"
              [placeholder]="'project.create-dialog.input-size.placeholder' | translate"
              [value]="size()"
              [class.error]="sizeError()"
              [attr.aria-invalid]="sizeError()"
              (input)="size.set($any($event.target).value); sizeTouched.set(true)"
              (blur)="sizeTouched.set(true)"
            />
            <span class="unit orvel-body-s text-light">m² GFA</span>
          </span>
          @if (sizeError()) {
            <span class="orvel-error-message orvel-notation-s" data-test="create-size-error">{{
              'project.create-dialog.input-size.error' | translate
            }}</span>
          }
          <span class="hint orvel-notation-s text-light">{{
            'project.create-dialog.input-size-info' | translate
          }}</span>
        </label>
        <button
          #submit
          type="submit"
          class="orvel-button"
          data-test="create-submit"
          [class.loading]="busy()"
          [attr.aria-busy]="busy()"
          [disabled]="!valid() || busy()"
        >
          {{ 'project.create-dialog.primary' | translate }}
        </button>
      </form>
    </orvel-modal>
  `,
  styles: `
    .form {
      display: flex;
      flex-direction: column;
      gap: 1rem;
      width: min(28rem, 100%);
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 0.375rem;
    }
    .with-unit {
      position: relative;
      display: flex;
      align-items: center;
    }
    .with-unit input {
      padding-right: 5rem;
    }
    .unit {
      position: absolute;
      right: 0.75rem;
      pointer-events: none;
    }
    button {
      align-self: flex-end;
    }
  `,
})
export class CreateProjectComponent {
  readonly onClose = output<void>();

  private readonly api = inject(ProjectApiService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly router = inject(Router);
  private readonly translate = inject(TranslateService);
  private readonly document = inject(DOCUMENT);
  private readonly destroyRef = inject(DestroyRef);

  protected readonly nameMax = PROJECT_NAME_MAX;
  protected readonly name = signal('');
  protected readonly size = signal('');
  protected readonly nameTouched = signal(false);
  protected readonly sizeTouched = signal(false);
  protected readonly busy = signal(false);

  protected readonly stepper = computed<StepperConfig>(() => ({
    steps: [
      this.translate.instant('project.create-dialog.step-1') as string,
      this.translate.instant('project.create-dialog.step-2') as string,
    ],
    activeStep: 0,
  }));

  private readonly nameValid = computed(() => validProjectName(this.name()));
  private readonly sizeValue = computed(() => projectSize(this.size()));
  protected readonly nameError = computed(() => this.nameTouched() && !this.nameValid());
  protected readonly sizeError = computed(() => this.sizeTouched() && this.sizeValue() === null);
  protected readonly valid = computed(() => this.nameValid() && this.sizeValue() !== null);

  protected create(): void {
    const gfa = this.sizeValue();
    if (!this.valid() || gfa === null || this.busy()) return;
    const name = this.name().trim();
    this.busy.set(true);
    this.api
      .createProject(name, gfa)
      .pipe(
        tap((id) => this.telemetry.send(new ProjectCreateEvent(id, name, gfa))),
        delay(CREATED_PAUSE_MS),
        takeUntilDestroyed(this.destroyRef),
      )
      .subscribe({
        next: (id) => this.opened(id),
        // The client has shown the refusal; the user may correct and retry.
        error: () => this.busy.set(false),
      });
  }

  private opened(id: string): void {
    // The new page opens its sync dialog from the navigation's state; the
    // event is for a page that is already listening.
    const navigated = this.router.navigate(['/app/projects', id, 'overview'], {
      state: { openSyncModal: 'connect' },
    });
    this.onClose.emit();
    this.busy.set(false);
    const document = this.document;
    void navigated.then((done) => {
      if (done) {
        document.dispatchEvent(new CustomEvent(OPEN_SYNC_MODAL, { detail: { source: 'connect' } }));
      }
    });
  }
}
