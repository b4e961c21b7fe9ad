import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Collaborators and invitation slots of a library. */
@Component({
  selector: 'library-settings-collaborators',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class LibrarySettingsCollaboratorsComponent {
  readonly library = input<unknown>();
  readonly users = input<unknown>();
  readonly invitations = input<unknown>();
}
