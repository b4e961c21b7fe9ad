import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { UpdaterService } from '../core/updater/updater.service';

/** The prompt over the whole window while an update is available. */
@Component({
  selector: 'app-updater',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <div class="bar" role="alertdialog" aria-live="polite">
      <i class="iconoir-star" aria-hidden="true"></i>
      <div class="text">
        <span data-test="update-status">
          {{ (installing() ? 'update.installing' : 'update.available') | translate }}
        </span>
        @if (failure(); as error) {
          <span class="error" data-test="update-error">{{ error }}</span>
        }
      </div>
      <button
        type="button"
        class="orvel-button small"
        data-test="update-now"
        [class.loading]="installing()"
        [disabled]="installing()"
        (click)="updater.update()"
      >
        {{ 'update.now' | translate }}
      </button>
    </div>
  `,
  styles: `
    :host {
      position: fixed;
      inset: 0;
      z-index: 800;
      display: flex;
      align-items: flex-start;
      justify-content: center;
      padding-top: 4rem;
      background: color-mix(in srgb, var(--base-60) 60%, transparent);
      backdrop-filter: blur(5px);
    }
    .bar {
      display: flex;
      align-items: center;
      gap: 1rem;
      max-width: 40rem;
      padding: 0.75rem 1rem;
      border-radius: 0.75rem;
      background: var(--base-00);
      box-shadow: 0 12px 16px -4px #00000014;
    }
    .text {
      display: flex;
      flex-direction: column;
      font-weight: 600;
    }
    .error {
      color: var(--error-100);
      font-size: 0.875rem;
      font-weight: 400;
      overflow-wrap: anywhere;
    }
  `,
})
export class UpdaterComponent {
  protected readonly updater = inject(UpdaterService);
  protected readonly installing = computed(() => this.updater.state().step === 'installing');
  protected readonly failure = computed(() => {
    const state = this.updater.state();
    return state.step === 'failed' ? state.error : null;
  });
}
