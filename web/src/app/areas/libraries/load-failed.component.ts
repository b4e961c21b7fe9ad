import { ChangeDetectionStrategy, Component, booleanAttribute, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * What a page of the area shows when what it needs could not be read: a
 * short message (the error toast has said why) and a way to ask again. The
 * page names it with its own data-test; the button is data-test "retry".
 */
@Component({
  selector: 'library-load-failed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  host: { role: 'alert' },
  template: `
    <p class="orvel-body-m">{{ 'general-error' | translate }}</p>
    <button
      type="button"
      class="orvel-button secondary small"
      data-test="retry"
      [class.loading]="retrying()"
      [disabled]="retrying()"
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
      justify-content: center;
      gap: 0.75rem;
      padding: 3rem 1rem;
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
export class LibraryLoadFailedComponent {
  /** The retry is on its way: the button waits. */
  readonly retrying = input(false, { transform: booleanAttribute });
  readonly retry = output<void>();
}
