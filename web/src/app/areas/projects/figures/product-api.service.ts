import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, of, tap } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { HttpErrorToastService } from '../../../core/http/http-error-toast.service';
import { quevantUrl } from '../project-api.service';
import { Product } from '../project.models';

/**
 * The second product's product records, each answer cached by its address
 * for the app's life. The first variant is the product itself: its address
 * carries no variant index.
 */
@Injectable({ providedIn: 'root' })
export class ProductApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);
  private readonly cache = new Map<string, Product>();

  getProduct(productId: string, variantIndex?: number | null): Observable<Product> {
    const variant =
      typeof variantIndex === 'number' && Number.isInteger(variantIndex) && variantIndex !== 0
        ? `?variantIndex=${variantIndex}`
        : '';
    const url = quevantUrl(this.config, `/product/${encodeURIComponent(productId)}${variant}`);
    const cached = this.cache.get(url);
    if (cached) return of(cached);
    return this.http.get<Product>(url).pipe(
      this.errorToast.toast(),
      tap((product) => this.cache.set(url, product)),
    );
  }
}
