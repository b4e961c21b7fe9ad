import { ChangeDetectionStrategy, Component, input } from '@angular/core';

export type HelpVariant =
  'typeCategoriesChange' | 'typeCategoryChange' | 'excludeTypes' | 'excludeElement';

/** The help menu of the drill-down tables, opening one of its explanations. */
@Component({
  selector: 'help-modals',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class HelpModalsComponent {
  readonly categoryName = input<string>('');
  readonly typeName = input<string>('');
  readonly changeVariant = input.required<HelpVariant>();
  readonly excludeVariant = input.required<HelpVariant>();
}
