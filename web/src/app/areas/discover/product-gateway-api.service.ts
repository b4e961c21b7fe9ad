import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, map } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { HttpErrorToastService } from '../../core/http/http-error-toast.service';

export interface ProductImageDto {
  urlTemplate: string;
  order: number;
}

export interface ProductFileDto {
  id: string;
  name: string;
  description?: string | null;
  languageCode?: string | null;
  fileType: { id: string; name: string };
}

/** Product details as the gateway returns them (the fields the page reads). */
export interface ProductDetailsDto {
  description?: string | null;
  images?: ProductImageDto[] | null;
  materialMain?: { name?: string | null } | null;
  materialSecondary?: { name?: string | null } | null;
  width?: number | null;
  height?: number | null;
  depth?: number | null;
  length?: number | null;
  weight?: number | null;
  files?: ProductFileDto[] | null;
}

export interface ProductPreview {
  url: string;
  type: string;
  name: string;
}

export interface ProductPreviews {
  productName: string;
  previews: ProductPreview[];
}

const ADMIN_CONTENT_BASE = '{+admincontentbaseurl}';

/** Replaces the preview addresses' base placeholder with the content address. */
export function completePreviewUrl(url: string, publishContentApi: string): string {
  return url.split(ADMIN_CONTENT_BASE).join(publishContentApi);
}

/** The product gateway: details, 3D previews and time-limited download addresses. */
@Injectable({ providedIn: 'root' })
export class ProductGatewayApiService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly errorToast = inject(HttpErrorToastService);

  private get base(): string {
    return (this.config.appConfig?.api.gateway ?? '').replace(/\/+$/, '');
  }

  getProductDetails(
    brandPermalink: string,
    productPermalink: string,
  ): Observable<ProductDetailsDto> {
    const query = new URLSearchParams({ brandPermalink, productPermalink });
    return this.http
      .get<ProductDetailsDto>(`${this.base}/products/details?${query.toString()}`)
      .pipe(this.errorToast.toast());
  }

  getProductPreview(productId: string): Observable<ProductPreviews> {
    const content = this.config.appConfig?.web.publishContentApi ?? '';
    return this.http
      .get<Partial<ProductPreviews> | null>(
        `${this.base}/products/${encodeURIComponent(productId)}/previews`,
      )
      .pipe(
        this.errorToast.toast(),
        map((answer) => ({
          productName: answer?.productName ?? '',
          previews: (answer?.previews ?? []).map((p) => ({
            ...p,
            url: completePreviewUrl(p.url, content),
          })),
        })),
      );
  }

  /** Download addresses for the files, in the order of the ids. */
  postBinaryUrls(productId: string, fileIds: string[]): Observable<string[]> {
    return this.http
      .post<{ fileUrls?: { url: string }[] | null }>(
        `${this.base}/products/${encodeURIComponent(productId)}/binaryUrls`,
        { fileIds },
      )
      .pipe(
        this.errorToast.toast(),
        map((answer) => {
          const urls = (answer?.fileUrls ?? []).map((f) => f?.url);
          if (urls.length < fileIds.length || urls.some((u) => typeof u !== 'string' || u === '')) {
            throw new MissingDownloadAddressError();
          }
          return urls as string[];
        }),
      );
  }
}

/** The gateway answered but not with an address for every file asked for. */
export class MissingDownloadAddressError extends Error {
  constructor() {
    super('The product gateway returned no download address');
    this.name = 'MissingDownloadAddressError';
  }
}
