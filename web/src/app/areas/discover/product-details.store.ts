import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { EMPTY, Subject, catchError, switchMap } from 'rxjs';
import { Product } from './discover.models';
import { ProductFilesService, ProductViewResult } from './product-files.service';
import { ProductView } from './product-view';

/**
 * The flyout's product view. Opening another product cancels the requests
 * of the one before, and a view is only ever shown for the product it was
 * made for. Missing details keep the loading state (the gateway's toast
 * tells why).
 */
@Injectable()
export class ProductDetailsStore {
  private readonly files = inject(ProductFilesService);

  private readonly product = signal<Product | null>(null);
  private readonly result = signal<ProductViewResult | null>(null);
  private readonly requests = new Subject<{ product: Product; ownLibraryId: string | null }>();

  /** The current product's view; null while it loads. */
  readonly view = computed<ProductView | null>(() => {
    const result = this.result();
    return result !== null && result.productId === this.product()?.id ? result.view : null;
  });

  constructor() {
    this.requests
      .pipe(
        switchMap(({ product, ownLibraryId }) =>
          this.files.getDetails$(product, ownLibraryId).pipe(catchError(() => EMPTY)),
        ),
        takeUntilDestroyed(inject(DestroyRef)),
      )
      .subscribe((result) => this.result.set(result));
  }

  open(product: Product, ownLibraryId: string | null): void {
    this.product.set(product);
    this.result.set(null);
    this.requests.next({ product, ownLibraryId });
  }
}
