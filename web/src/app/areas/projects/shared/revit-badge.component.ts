import { ChangeDetectionStrategy, Component, input } from '@angular/core';
/** A Revit file name (shortened in the middle) and, when given, the exported 3D view. */
@Component({
  selector: 'revit-badge',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class RevitBadgeComponent {
  readonly name = input.required<string>();
  readonly view = input<string | null>();
}
