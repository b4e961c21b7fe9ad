import { HttpClient, HttpErrorResponse } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, catchError, forkJoin, from, map, of, switchMap } from 'rxjs';
import { NativeBridgeService } from '../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { readDownloadedFile } from '../../core/files/read-downloaded-file';
import { uuidV4 } from '../../core/uuid';
import { HOST } from '../../host/host';
import { Product } from './discover.models';
import {
  MissingDownloadAddressError,
  ProductGatewayApiService,
} from './product-gateway-api.service';
import { ProductFile, ProductView, buildProductView } from './product-view';
import { TypeCatalog, decodeCatalogBytes, parseCsvToTypeCatalog } from './type-catalog';

/** Translation key of a file action whose download address could not be had. */
export const DOWNLOAD_FAILED_KEY = 'command_progress.revit.failed.download_file';

/**
 * What a failed file action shows: the download failure for a gateway
 * error, else the error's own text (a native host's translation key, the
 * type catalog's key, or the decoder's message).
 */
export function fileActionFailureText(error: unknown): string {
  if (error instanceof HttpErrorResponse || error instanceof MissingDownloadAddressError) {
    return DOWNLOAD_FAILED_KEY;
  }
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The product's details, previews and files as one view, tagged with the product. */
export interface ProductViewResult {
  productId: string;
  view: ProductView;
}

/**
 * The product flyout's data and file actions that do not need a view: the
 * details, download addresses handed to the native host, and reading a
 * family's type catalog back from the downloads folder.
 */
@Injectable({ providedIn: 'root' })
export class ProductFilesService {
  private readonly gateway = inject(ProductGatewayApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly host = inject(HOST);

  /**
   * Details, previews and (with an own library) the product's files already
   * in it, together. A failure of the previews or of the library lookup
   * counts as none. The result names
   * its product so a late answer can never be shown for another one.
   */
  getDetails$(product: Product, ownLibraryId: string | null): Observable<ProductViewResult> {
    const libraryBase = (this.config.appConfig?.api.library ?? '').replace(/\/+$/, '');
    const inLibrary$ = ownLibraryId
      ? this.http
          .get<{ fileIds?: string[] | null }>(
            `${libraryBase}/libraries/${encodeURIComponent(ownLibraryId)}/productfiles/${encodeURIComponent(product.id)}`,
          )
          .pipe(
            map((answer) => answer?.fileIds ?? []),
            catchError(() => of([] as string[])),
          )
      : of([] as string[]);
    return forkJoin([
      this.gateway.getProductDetails(product.brand.permalink, product.permalink),
      // A product whose previews cannot be had is shown without them.
      this.gateway
        .getProductPreview(product.id)
        .pipe(catchError(() => of({ productName: '', previews: [] }))),
      inLibrary$,
    ]).pipe(
      map(([details, previews, fileIds]) => ({
        productId: product.id,
        view: buildProductView(
          details ?? {},
          previews.previews,
          fileIds,
          this.config.appConfig?.web.publishContentApi ?? '',
        ),
      })),
    );
  }

  /**
   * Downloads a file into the downloads folder; a family with a type catalog
   * brings its catalog along, both under the same command id and at once.
   * Emits the saved paths (family first).
   */
  downloadProductFile$(productId: string, file: ProductFile, id = uuidV4()): Observable<string[]> {
    const catalog = file.typeCatalog;
    const ids = catalog ? [file.id, catalog.id] : [file.id];
    return this.gateway.postBinaryUrls(productId, ids).pipe(
      switchMap(([fileUrl, catalogUrl]) => {
        const downloads = [this.bridge.downloadFile$(fileUrl, file.name, id, false)];
        if (catalog) downloads.push(this.bridge.downloadFile$(catalogUrl, catalog.name, id, false));
        return forkJoin(downloads);
      }),
    );
  }

  /** Hands a family's address to the Revit add-in (no `types`: every type). */
  loadFamily$(
    id: string,
    instanceId: string,
    productId: string,
    fileId: string,
    fileName: string,
    types?: string[],
  ): Observable<null> {
    return this.gateway
      .postBinaryUrls(productId, [fileId])
      .pipe(
        switchMap(([url]) =>
          this.bridge.loadRevitFamily$(id, url, fileName, instanceId, types, false),
        ),
      );
  }

  /**
   * Adds a marketplace file to a library. No error toast here: the caller
   * turns its own progress toast into the error.
   */
  addToLibrary$(
    libraryId: string,
    fileId: string,
    brandId: string,
    productId: string,
  ): Observable<unknown> {
    const base = (this.config.appConfig?.api.library ?? '').replace(/\/+$/, '');
    return this.http.post(`${base}/libraries/${encodeURIComponent(libraryId)}/files/addtolibrary`, {
      fileId,
      brandId,
      productId,
    });
  }

  /** Has Revit open a project file from its address. */
  openProject$(productId: string, fileId: string, fileName: string): Observable<null> {
    return this.gateway
      .postBinaryUrls(productId, [fileId])
      .pipe(switchMap(([url]) => from(this.bridge.openRevitFile(url, fileName, false))));
  }

  /**
   * Downloads a family's type catalog, reads it back from the downloads
   * folder through the host, and parses it.
   */
  fetchFamilyCatalog$(
    productId: string,
    catalog: { id: string; name: string },
  ): Observable<TypeCatalog> {
    return this.gateway.postBinaryUrls(productId, [catalog.id]).pipe(
      switchMap(([url]) => this.bridge.downloadFile$(url, catalog.name, uuidV4(), false)),
      switchMap((path) => from(readDownloadedFile(this.host, path))),
      switchMap((bytes) => from(decodeCatalogBytes(bytes).then(parseCsvToTypeCatalog))),
    );
  }
}
