import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
/** Explains that the figures come from the second product and opens the project there. */
@Component({
  selector: 'quevant-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class QuevantDialogComponent {
  readonly open = input(false);
  readonly projectId = input.required<string>();
  readonly closed = output<void>();
}
