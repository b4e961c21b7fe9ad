import { ChangeDetectionStrategy, Component } from '@angular/core';

/** A decorative picture of files being uploaded, filling its width. */
@Component({
  selector: 'upload-illustration',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class UploadIllustrationComponent {
}
