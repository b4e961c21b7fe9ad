import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { ModalComponent } from '../../../ui/modal/modal.component';

const STEPS = [
  { key: 'step1', picture: 'assets/illustrations/project-wizard.png' },
  { key: 'step2', picture: 'assets/illustrations/first-sync-ready.png' },
] as const;

/** Escapes text for use inside markup. */
function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** Two pages that show how a first sync goes, once per installation. */
@Component({
  selector: 'first-sync-modal',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, TranslatePipe],
  template: `
    <orvel-modal
      data-test="first-sync-modal"
      [open]="showModal()"
      [title]="'project.first-sync-modal.' + current().key + '.title' | translate"
      [descriptionHtml]="description()"
      [topImage]="current().picture"
      [primaryButton]="next"
      (onClose)="onClose.emit()"
    >
      <div class="footer">
        <span class="dots" aria-hidden="true">
          @for (s of steps; track s.key) {
            <span class="dot" [class.active]="$index === step()"></span>
          }
        </span>
        <span class="orvel-body-s text-light" data-test="first-sync-step">
          {{ 'project.first-sync-modal.step' | translate: { step: step() + 1 } }}/{{ steps.length }}
        </span>
        <span class="buttons">
          @if (step() > 0) {
            <button
              type="button"
              class="orvel-button secondary"
              data-test="first-sync-back"
              (click)="step.set(step() - 1)"
            >
              {{ 'project.first-sync-modal.back' | translate }}
            </button>
          }
          <button
            #next
            type="button"
            class="orvel-button primary"
            data-test="first-sync-next"
            (click)="forward()"
          >
            {{
              (isLast() ? 'project.first-sync-modal.primary' : 'project.first-sync-modal.next')
                | translate
            }}
          </button>
        </span>
      </div>
    </orvel-modal>
  `,
  styles: `
    .footer {
      display: flex;
      align-items: center;
      gap: 1rem;
    }
    .dots {
      display: flex;
      gap: 0.375rem;
    }
    .dot {
      width: 0.5rem;
      height: 0.5rem;
      border-radius: 50%;
      background: var(--base-40);
    }
    .dot.active {
      background: var(--CTA-100);
    }
    .buttons {
      display: flex;
      gap: 0.5rem;
      margin-left: auto;
    }
  `,
})
export class FirstSyncModalComponent {
  private readonly translate = inject(TranslateService);
  private readonly modal = computed(() => null);

  readonly showModal = input(false, { transform: booleanAttribute });
  readonly onClose = output<void>();

  protected readonly steps = STEPS;
  protected readonly step = signal(0);
  protected readonly current = computed(() => STEPS[this.step()]);
  protected readonly isLast = computed(() => this.step() === STEPS.length - 1);
  protected readonly description = computed(() => {
    const key = `project.first-sync-modal.${this.current().key}`;
    return [`${key}.description1`, `${key}.description2`]
      .map((k) => escapeHtml(this.translate.instant(k) as string))
      .join(' <br/><br/> ');
  });

  protected forward(): void {
    if (this.isLast()) {
      this.onClose.emit();
    } else {
      this.step.update((s) => s + 1);
    }
  }
}
