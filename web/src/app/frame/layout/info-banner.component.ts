import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/** A notice across the top of the page area, with the message the flags hand out. */
@Component({
  selector: 'app-info-banner',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <i class="iconoir-info-circle" aria-hidden="true"></i>
    <span class="message" data-test="info-banner-message">{{ message() }}</span>
    <button
      type="button"
      class="close"
      [attr.aria-label]="'close' | translate"
      (click)="closed.emit()"
    >
      <i class="iconoir-xmark" aria-hidden="true"></i>
    </button>
  `,
  styles: `
    :host {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      padding: 0.5rem 1rem;
      background: var(--warning-50);
      color: var(--text-dark);
      font-size: 0.875rem;
      line-height: 1.5rem;
    }
    .message {
      flex: 1;
    }
    .close {
      padding: 0;
      border: 0;
      background: none;
      color: inherit;
      font-size: 1.25rem;
      cursor: pointer;
    }
  `,
})
export class InfoBannerComponent {
  readonly message = input('');
  readonly closed = output<void>();
}
