import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** The settings page of a library. */
@Component({
  selector: 'library-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibrarySettingsComponent {
  readonly library = input<unknown>();
  readonly settings = input<unknown>();
}
