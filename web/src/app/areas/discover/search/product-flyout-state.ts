import { Injectable, computed, signal } from '@angular/core';
import { Product } from '../discover.models';

/**
 * The product shown in the product flyout. Both the search bar's suggestions
 * and the result cards open it, so it is held once per visit of the area.
 */
@Injectable()
export class ProductFlyoutState {
  private readonly _product = signal<Product | null>(null);
  readonly product = this._product.asReadonly();
  readonly productId = computed(() => this._product()?.id ?? null);

  open(product: Product): void {
    this._product.set(product);
  }

  close(): void {
    this._product.set(null);
  }
}
