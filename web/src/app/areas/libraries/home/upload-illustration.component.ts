import { ChangeDetectionStrategy, Component } from '@angular/core';

/** A decorative picture of files being uploaded, filling its width. */
@Component({
  selector: 'upload-illustration',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<img src="assets/libraries/upload-illustration.svg" alt="" draggable="false" />`,
  styles: `
    :host {
      display: block;
    }
    img {
      display: block;
      width: 100%;
      height: auto;
    }
  `,
})
export class UploadIllustrationComponent {}
