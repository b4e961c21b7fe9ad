import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { DropdownComponent, DropdownItem } from '../../../ui/dropdown/dropdown.component';
import { ProductPreview } from '../product-gateway-api.service';

/** Chooses one of a product's 3D previews by name. */
@Component({
  selector: 'preview-dropdown',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DropdownComponent],
  template: `
    <orvel-dropdown
      [items]="dropdownItems()"
      [placeholder]="title()"
      truncateItemText
      (selectedId)="choose($event)"
    />
  `,
})
export class PreviewDropdownComponent {
  readonly items = input<readonly ProductPreview[]>([]);
  readonly title = input<string>('');
  readonly selected = output<ProductPreview>();

  protected readonly dropdownItems = computed<DropdownItem[]>(() =>
    this.items().map((p, i) => ({ id: String(i), text: p.name || p.url })),
  );

  protected choose(id: string): void {
    const preview = this.items()[Number(id)];
    if (preview) this.selected.emit(preview);
  }
}
