import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { FiletypeIconComponent } from '../../../ui/filetype-icon/filetype-icon.component';
import { MiddleTruncateComponent } from '../../../ui/middle-truncate/middle-truncate.component';

/**
 * One file in the upload panel: its type icon and name, and why it was left
 * out or failed. The message is a translation key or the host's own text,
 * which shows unchanged.
 */
@Component({
  selector: 'app-file-card-upload',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, FiletypeIconComponent, MiddleTruncateComponent],
  host: { '[attr.data-type]': 'type()', 'data-test': 'upload-file-card' },
  template: `
    <app-filetype-icon class="icon" [extension]="extension()" />
    <div class="text">
      <app-middle-truncate class="name orvel-body-s" data-test="file-name" [text]="name()" />
      @if (message(); as message) {
        <span class="message orvel-notation-s text-light" data-test="file-message">{{
          message | translate
        }}</span>
      }
    </div>
  `,
  styles: `
    :host {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      padding: 0.5rem 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
      background: var(--base-00);
      min-width: 0;
    }
    :host([data-type='warning']) {
      border-color: var(--warning-100);
    }
    :host([data-type='error']) {
      border-color: var(--error-50);
    }
    .icon {
      flex: none;
      color: var(--text-light);
    }
    .text {
      display: flex;
      flex-direction: column;
      min-width: 0;
    }
    .name {
      color: var(--text-dark);
    }
  `,
})
export class UploadFileCardComponent {
  /** The file's name, or its path where another file of the upload has that name. */
  readonly name = input.required<string>();
  readonly message = input<string | null | undefined>(null);
  readonly extension = input<string | null | undefined>('');
  readonly type = input<'default' | 'error' | 'warning'>('default');
}
