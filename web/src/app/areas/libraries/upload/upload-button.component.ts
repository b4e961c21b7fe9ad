import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * Adds files to a library. Uploading is not available yet: the button holds
 * its place in the header and the start banner, disabled.
 */
@Component({
  selector: 'app-upload-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <button type="button" class="orvel-button primary small" data-test="upload-button" disabled>
      {{ 'upload' | translate }}
    </button>
  `,
})
export class UploadButtonComponent {
  /** The button's look: in the header, or in the start banner's drop box. */
  readonly variant = input<'header' | 'banner'>('header');
}
