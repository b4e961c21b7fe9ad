import { Injectable, inject } from '@angular/core';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import {
  DiscoverAddToLibraryClickedEvent,
  DiscoverFamilyLoadClickedEvent,
  DiscoverFileDownloadClickedEvent,
  DiscoverFileOpenClickedEvent,
  DiscoverFilePlaceClickedEvent,
  DiscoverProductActiveImageChangedEvent,
  DiscoverProductGalleryTabSelectedEvent,
  DiscoverProductTabSelectedEvent,
} from './discover-events';
import { DiscoverTelemetryService } from './discover-telemetry.service';

/** The product flyout's events, tagged with the visit's current search id. */
@Injectable()
export class ProductTelemetryService {
  private readonly telemetry = inject(TelemetryService);
  private readonly discover = inject(DiscoverTelemetryService);

  private get searchId(): string {
    return this.discover.searchId();
  }

  tabSelected(productId: string, tab: string): void {
    this.telemetry.send(new DiscoverProductTabSelectedEvent(this.searchId, productId, tab));
  }

  galleryTabSelected(productId: string, tab: 'preview' | 'images'): void {
    this.telemetry.send(new DiscoverProductGalleryTabSelectedEvent(this.searchId, productId, tab));
  }

  activeImageChanged(productId: string, index: number): void {
    this.telemetry.send(
      new DiscoverProductActiveImageChangedEvent(this.searchId, productId, index),
    );
  }

  fileDownloadClicked(productId: string, fileId: string): void {
    this.telemetry.send(new DiscoverFileDownloadClickedEvent(productId, fileId, this.searchId));
  }

  fileOpenClicked(productId: string, fileId: string): void {
    this.telemetry.send(new DiscoverFileOpenClickedEvent(productId, fileId, this.searchId));
  }

  filePlaceClicked(
    productId: string,
    fileId: string,
    hasTypeCatalog: boolean,
    instanceId: string,
  ): void {
    this.telemetry.send(
      new DiscoverFilePlaceClickedEvent(
        productId,
        fileId,
        this.searchId,
        hasTypeCatalog,
        instanceId,
      ),
    );
  }

  familyLoadClicked(
    productId: string,
    fileId: string,
    instanceId: string,
    selectedTypes: string[],
    allTypesSelected: boolean,
  ): void {
    this.telemetry.send(
      new DiscoverFamilyLoadClickedEvent(
        productId,
        fileId,
        this.searchId,
        instanceId,
        [...selectedTypes],
        allTypesSelected,
      ),
    );
  }

  addToLibraryClicked(
    libraryId: string,
    brandId: string,
    productId: string,
    fileId: string,
    extension: string,
  ): void {
    this.telemetry.send(
      new DiscoverAddToLibraryClickedEvent(libraryId, brandId, productId, fileId, extension),
    );
  }
}
