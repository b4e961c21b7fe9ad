import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { EMPTY, Subject, catchError, switchMap } from 'rxjs';
import { Product } from './discover.models';
import { ProductFilesService, ProductViewResult } from './product-files.service';
import { ProductView } from './product-view';

/**
 * The flyout's product view. Opening another product cancels the requests
 * of the one before, and a view is only ever shown for the product it was
 * made for. When the details cannot be had, `failed` says so for that
 * product (the gateway's toast tells why), so the flyout can stop loading.
 */
@Injectable()
export class ProductDetailsStore {
  private readonly files = inject(ProductFilesService);

  private readonly product = signal<Product | null>(null);
  private readonly result = signal<ProductViewResult | null>(null);
  private readonly failedProductId = signal<string | null>(null);
  private readonly requests = new Subject<{ product: Product; ownLibraryId: string | null }>();

  /** The current product's view; null while it loads. */
  readonly view = computed<ProductView | null>(() => {
    const result = this.result();
    return result !== null && result.productId === this.product()?.id ? result.view : null;
  });

  /** The current product's details could not be had. */
  readonly failed = computed(() => {
    const id = this.product()?.id;
    return id !== undefined && this.failedProductId() === id;
  });

  constructor() {
    this.requests
      .pipe(
        switchMap(({ product, ownLibraryId }) =>
          this.files.getDetails$(product, ownLibraryId).pipe(
            catchError(() => {
              this.failedProductId.set(product.id);
              return EMPTY;
            }),
          ),
        ),
        takeUntilDestroyed(inject(DestroyRef)),
      )
      .subscribe((result) => this.result.set(result));
  }

  open(product: Product, ownLibraryId: string | null): void {
    this.product.set(product);
    this.result.set(null);
    this.failedProductId.set(null);
    this.requests.next({ product, ownLibraryId });
  }
}
