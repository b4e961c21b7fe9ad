import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Name and description of a library. */
@Component({
  selector: 'library-settings-general',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibrarySettingsGeneralComponent {
  readonly library = input<unknown>();
}
