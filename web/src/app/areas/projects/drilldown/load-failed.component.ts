import { ChangeDetectionStrategy, Component, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * What a drill-down part shows when its request failed: a short message (the
 * error toast has said why) and a way to ask again, instead of placeholders
 * that never end. The button is data-test "retry".
 */
@Component({
  selector: 'drilldown-load-failed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  host: { role: 'alert' },
  template: `
    <p class="orvel-body-s">{{ 'general-error' | translate }}</p>
    <button
      type="button"
      class="orvel-button secondary small"
      data-test="retry"
      (click)="retry.emit()"
    >
      <i class="iconoir-refresh-double" aria-hidden="true"></i>
      {{ 'retry' | translate }}
    </button>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.5rem;
      padding: 1.5rem 1rem;
      color: var(--text-light);
      text-align: center;
    }
    button {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
    }
  `,
})
export class DrilldownLoadFailedComponent {
  readonly retry = output<void>();
}
