import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { HttpErrorToastService } from '../../../core/http/http-error-toast.service';
import { quevantUrl } from '../project-api.service';
import { Product } from '../project.models';
import { CachedGet } from './cached-get';

/** The products elements were matched to, cached by address for the app's life. */
@Injectable({ providedIn: 'root' })
export class ProductApiService {
  private readonly config = inject(AppConfigService);
  private readonly cache = new CachedGet(inject(HttpClient), inject(HttpErrorToastService));

  /** Variant 0 is the product itself: the service refuses `variantIndex=0`. */
  getProduct(productId: string, variantIndex?: number | null): Observable<Product> {
    const variant = variantIndex ? `?variantIndex=${encodeURIComponent(variantIndex)}` : '';
    return this.cache.get<Product>(
      quevantUrl(this.config, `/product/${encodeURIComponent(productId)}${variant}`),
    );
  }
}
