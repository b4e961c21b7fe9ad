import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';
import { LocalStoreService } from '../../core/storage/local-store.service';
import {
  CategoryDto,
  FacetEntry,
  FileTypeDto,
  ProductPage,
  ProductSearchParams,
} from './discover.models';
import { buildSearchQuery, fileTypeFacet } from './search-query';

/**
 * The marketplace search. Requests are cold streams: unsubscribing cancels
 * the request in flight, which is how callers let the newest search win.
 */
@Injectable({ providedIn: 'root' })
export class ProductSearchApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly store = inject(LocalStoreService);
  private readonly errorToast = inject(HttpErrorToastService);

  getProducts(params: ProductSearchParams): Observable<ProductPage> {
    return this.get<ProductPage>('/search2/v1/products', params);
  }

  /** Without parameters: every category, unfiltered. */
  getCategories(params?: ProductSearchParams): Observable<CategoryDto[]> {
    return this.get<{ data?: CategoryDto[] | null }>(
      '/search2/v1/products/filters/categories',
      params,
    ).pipe(map((answer) => answer?.data ?? []));
  }

  /** Without parameters: every file type, unfiltered. Sorted by name. */
  fileTypes(params?: ProductSearchParams): Observable<FacetEntry[]> {
    return this.get<{ data?: FileTypeDto[] | null }>(
      '/search2/v1/products/filters/filetypes',
      params,
    ).pipe(map((answer) => fileTypeFacet(answer?.data)));
  }

  private get<T>(path: string, params: ProductSearchParams | undefined): Observable<T> {
    const base = (this.config.appConfig?.api.marketplace ?? '').replace(/\/+$/, '');
    const query = params
      ? `?${buildSearchQuery(params, this.store.projectLocation()).toString()}`
      : '';
    return this.http.get<T>(`${base}${path}${query}`).pipe(this.errorToast.toast());
  }
}
