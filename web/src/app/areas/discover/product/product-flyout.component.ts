import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { FeatureFlagService } from '../../../core/flags/feature-flag.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { escapeHtml } from '../../../core/toaster/toast-markup';
import { FlyoutComponent } from '../../../ui/flyout/flyout.component';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { LibraryStorageSource } from '../../../core/library-storage/library-storage-source';
import { Product } from '../discover.models';
import { DiscoverProductsService } from '../discover-products.service';
import { ProductDetailsStore } from '../product-details.store';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductFile, ProductFileGroup, hasObjZipPreview, splitFileGroups } from '../product-view';
import { TypeCatalog } from '../type-catalog';
import { FileButtonClick, FileCardComponent } from './file-card.component';
import { OwnLibrary, ProductFileActionsService } from './product-file-actions.service';
import { ProductDetailsComponent } from './product-details.component';
import { ProductGalleryComponent } from './product-gallery.component';
import { RevitFamilyCatalogComponent } from './revit-family-catalog.component';

export type ProductTab = 'information' | 'revit' | 'other';

interface TabEntry {
  id: ProductTab;
  label: string;
  disabled: boolean;
}

/** A type catalog read for one family, waiting for the user's choice. */
interface OpenCatalog {
  productId: string;
  file: ProductFile;
  catalog: TypeCatalog;
}

/**
 * The side panel of one marketplace product: its pictures, 3D preview and
 * details, and its files with their actions. Open while `productId` is set;
 * `closed` asks the host to clear it.
 */
@Component({
  selector: 'app-product-flyout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    FlyoutComponent,
    LoadingComponent,
    FileCardComponent,
    ProductGalleryComponent,
    ProductDetailsComponent,
    RevitFamilyCatalogComponent,
  ],
  providers: [ProductDetailsStore],
  template: `
    <orvel-flyout
      [open]="productId() !== null"
      [title]="current()?.name ?? ''"
      [descriptionHtml]="brandHtml()"
      (onClose)="closed.emit()"
    >
      @if (current() && view()) {
        <div navigation class="tabs">
          <div class="orvel-segmented-control" role="tablist">
            @for (tab of tabs(); track tab.id) {
              <button
                type="button"
                role="tab"
                [attr.data-tab]="tab.id"
                [attr.aria-selected]="activeTab() === tab.id"
                [class.disabled]="tab.disabled"
                [attr.aria-disabled]="tab.disabled"
                (click)="selectTab(tab)"
              >
                {{ tab.label | translate }}
              </button>
            }
          </div>
        </div>
      }
      @if (current(); as product) {
        @if (view(); as view) {
          @switch (activeTab()) {
            @case ('information') {
              <app-product-gallery
                [product]="product"
                [images]="view.images"
                [previews]="view.previews"
              />
              <app-product-details [product]="product" [details]="view" />
            }
            @default {
              <p class="gdpr orvel-notation-s text-light">{{ 'general-GDPR.text' | translate }}</p>
              @for (group of activeGroups(); track group.id) {
                <section class="group" [attr.data-group]="group.id">
                  <h3 class="orvel-body-m font-semibold">{{ group.name }}</h3>
                  @for (file of group.files; track file.id) {
                    <file-card
                      [file]="file"
                      [enableRfaAddToLibrary]="enableRfaAddToLibrary()"
                      [hasAvailableSpace]="hasAvailableSpace()"
                      [revitActive]="revitActive()"
                      [revitInstalled]="revitInstalled()"
                      [showAddToLibrary]="showAddToLibrary()"
                      (buttonClicked)="onFileButton(product, file, $event)"
                    />
                  }
                </section>
              }
            }
          }
        } @else if (failed()) {
          <p class="fatal orvel-body-m" data-test="details-fatal">
            {{ 'product.details.fatal' | translate }}
          </p>
        } @else {
          <div class="loading"><app-loading size="l" /></div>
        }
      } @else if (productId() !== null) {
        <p class="fatal orvel-body-m" data-test="details-fatal">
          {{ 'product.details.fatal' | translate }}
        </p>
      }
    </orvel-flyout>
    @if (openCatalog(); as open) {
      <app-revit-family-catalog
        [typeCatalog]="open.catalog"
        [file]="open.file"
        [productId]="open.productId"
        (onClose)="openCatalog.set(null)"
      />
    }
  `,
  styles: `
    .tabs {
      padding: 0 1.5rem 1rem;
    }
    .tabs .orvel-segmented-control {
      display: flex;
    }
    .tabs button.disabled {
      opacity: 0.4;
      cursor: not-allowed;
    }
    .gdpr {
      margin: 0 0 1rem;
    }
    .group {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      margin-bottom: 1.5rem;
    }
    .loading {
      display: grid;
      place-items: center;
      min-height: 12rem;
    }
    .fatal {
      padding: 2rem 0;
      text-align: center;
    }
  `,
})
export class ProductFlyoutComponent {
  /** The product to show; null closes the flyout. */
  readonly productId = input<string | null>(null);
  /** The product itself, when the host has it at hand (a suggestion, say). */
  readonly product = input<Product | null>(null);
  readonly closed = output<void>();

  private readonly store = inject(ProductDetailsStore);
  private readonly actions = inject(ProductFileActionsService);
  private readonly telemetry = inject(ProductTelemetryService);
  private readonly revit = inject(RevitConnectionService);
  private readonly librarySource = inject(LibraryStorageSource);
  private readonly results = inject(DiscoverProductsService, { optional: true });

  /** The product the flyout is about, found by its id. */
  protected readonly current = computed<Product | null>(() => {
    const id = this.productId();
    if (id === null) return null;
    const given = this.product();
    if (given?.id === id) return given;
    return this.results?.products().find((p) => p.id === id) ?? null;
  });

  protected readonly view = this.store.view;
  protected readonly failed = this.store.failed;
  protected readonly activeTab = signal<ProductTab>('revit');
  protected readonly openCatalog = signal<OpenCatalog | null>(null);

  protected readonly brandHtml = computed(() => {
    const brand = this.current()?.brand;
    if (!brand) return null;
    const logo = brand.imageUrl
      ? `<img class="brand-logo" src="${escapeHtml(brand.imageUrl)}" alt="" width="20" height="20" style="vertical-align: middle; margin-right: 0.375rem"> `
      : '';
    return logo + escapeHtml(brand.name ?? '');
  });

  private readonly groups = computed(() => splitFileGroups(this.view()?.fileGroups ?? []));

  protected readonly tabs = computed<TabEntry[]>(() => [
    { id: 'information', label: 'product-information', disabled: false },
    { id: 'revit', label: 'revit', disabled: this.groups().revit.length === 0 },
    { id: 'other', label: 'other-files', disabled: this.groups().other.length === 0 },
  ]);

  /** Files added to the library while the flyout is open. */
  private readonly added = signal<ReadonlySet<string>>(new Set());

  protected readonly activeGroups = computed<ProductFileGroup[]>(() => {
    const groups = this.activeTab() === 'other' ? this.groups().other : this.groups().revit;
    const added = this.added();
    if (added.size === 0) return groups;
    return groups.map((group) => ({
      ...group,
      files: group.files.map((f) =>
        added.has(f.id) && !f.existsInLibrary ? { ...f, existsInLibrary: true } : f,
      ),
    }));
  });

  /** Families can go into a library only with a 3D preview archive to show there. */
  protected readonly enableRfaAddToLibrary = computed(() => {
    const view = this.view();
    return view !== null && hasObjZipPreview(view);
  });

  private readonly ownLibrary = computed<OwnLibrary | null>(() => {
    const storage = this.librarySource.storage();
    return storage ? { libraryId: storage.libraryId, libraryName: storage.libraryName } : null;
  });
  /** The library service's latest word on the space, for the product shown. */
  private readonly checkedSpace = signal<boolean | null>(null);
  protected readonly hasAvailableSpace = computed(
    () => this.checkedSpace() ?? this.librarySource.storage()?.hasAvailableSpace === true,
  );
  protected readonly revitActive = computed(
    () => (this.revit.currentInstance()?.activeDocument ?? null) !== null,
  );
  protected readonly revitInstalled = computed(() => this.revit.installedVersions().length > 0);
  protected readonly showAddToLibrary = toSignal(
    inject(FeatureFlagService).getValue$('showAddToLibraryButton', false),
    { initialValue: false },
  );

  constructor() {
    // Every product starts afresh: its own details, on the Revit tab.
    effect(() => {
      const product = this.current();
      untracked(() => {
        this.openCatalog.set(null);
        this.added.set(new Set());
        this.activeTab.set('revit');
        this.checkedSpace.set(null);
        if (product) {
          const libraryId = this.ownLibrary()?.libraryId ?? null;
          this.store.open(product, libraryId);
          if (libraryId) this.checkSpace(libraryId, product.id);
        }
      });
    });
    // The Revit tab is where a product opens; without Revit files the
    // information is shown instead of an empty tab.
    effect(() => {
      const view = this.view();
      untracked(() => {
        if (view && this.activeTab() === 'revit' && this.groups().revit.length === 0) {
          this.activeTab.set('information');
        }
      });
    });
  }

  private checkSpace(libraryId: string, productId: string): void {
    this.actions.hasAvailableSpace$(libraryId).subscribe((space) => {
      if (space !== null && this.current()?.id === productId) this.checkedSpace.set(space);
    });
  }

  protected selectTab(tab: TabEntry): void {
    if (tab.disabled || tab.id === this.activeTab()) return;
    this.activeTab.set(tab.id);
    const product = this.current();
    if (product) this.telemetry.tabSelected(product.id, tab.id);
  }

  protected onFileButton(product: Product, file: ProductFile, click: FileButtonClick): void {
    const done = { complete: click.handled, error: click.handled };
    switch (click.buttonType) {
      case 'load':
        if (file.extension === 'rvt') {
          this.telemetry.fileOpenClicked(product.id, file.id);
          this.actions.openProject$(product.id, file).subscribe(done);
        } else {
          this.loadFamily(product, file, click);
        }
        return;
      case 'download':
        this.telemetry.fileDownloadClicked(product.id, file.id);
        this.actions.download$(product.id, file).subscribe(done);
        return;
      case 'addToLibrary':
        this.addToLibrary(product, file, click);
        return;
      case 'existInLibrary': {
        const library = this.ownLibrary();
        if (library) this.actions.showAlreadyInLibrary(library, file, () => this.closed.emit());
        click.handled();
        return;
      }
    }
  }

  private loadFamily(product: Product, file: ProductFile, click: FileButtonClick): void {
    const instance = this.revit.currentInstance();
    if (!instance) {
      click.handled();
      return;
    }
    this.telemetry.filePlaceClicked(product.id, file.id, !!file.typeCatalog, instance.instanceId);
    const catalog = file.typeCatalog;
    if (!catalog) {
      this.actions
        .loadFamily$(instance.instanceId, product.id, file)
        .subscribe({ complete: click.handled, error: click.handled });
      return;
    }
    this.actions.fetchCatalog$(product.id, catalog).subscribe({
      next: (parsed) => {
        // A catalog that arrives after the user moved on is not shown.
        if (this.current()?.id === product.id) {
          this.openCatalog.set({ productId: product.id, file, catalog: parsed });
        }
      },
      complete: click.handled,
      error: click.handled,
    });
  }

  private addToLibrary(product: Product, file: ProductFile, click: FileButtonClick): void {
    const library = this.ownLibrary();
    if (!library) {
      click.handled();
      return;
    }
    this.telemetry.addToLibraryClicked(
      library.libraryId,
      product.brand.id,
      product.id,
      file.id,
      file.extension,
    );
    this.actions
      .addToLibrary$(library, product.brand.id, product.id, file, () => this.closed.emit())
      .subscribe({
        next: (added) => {
          if (!added) return;
          this.added.update((set) => new Set(set).add(file.id));
          // The libraries show the new file and the mark of a library with new files.
          this.librarySource.fileAdded(library.libraryId);
          // The file took room: ask again whether another one fits.
          this.checkSpace(library.libraryId, product.id);
        },
        complete: click.handled,
        error: click.handled,
      });
  }
}
