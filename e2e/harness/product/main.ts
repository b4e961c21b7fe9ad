// A page that hosts the Discover product flyout for browser tests, with the
// application's own HTTP channel, configuration, translations and toasts.
// Buttons open a product the way a results page would.
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import { Component, signal } from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import { Product } from "../../../web/src/app/areas/discover/discover.models";
import { DiscoverTelemetryService } from "../../../web/src/app/areas/discover/discover-telemetry.service";
import { ProductFlyoutComponent } from "../../../web/src/app/areas/discover/product/product-flyout.component";
import { ProductTelemetryService } from "../../../web/src/app/areas/discover/product-telemetry.service";
import { ToasterComponent } from "../../../web/src/app/core/toaster/toaster.component";
import { appProviders } from "../app-providers";

const brand = { id: "brand-1", name: "Nordwood", permalink: "nordwood" };
const PRODUCTS: Product[] = [
  { id: "p-door-oak", name: "Oak Door", permalink: "door-oak", brand, hasPreview: true },
  { id: "p-gate", name: "Garden Gate", permalink: "garden-gate", brand, hasPreview: false },
];

@Component({
  selector: "product-harness",
  imports: [ProductFlyoutComponent, ToasterComponent],
  providers: [DiscoverTelemetryService, ProductTelemetryService],
  template: `
    @for (p of products; track p.id) {
      <button [id]="'open-' + p.id" (click)="open(p)">{{ p.name }}</button>
    }
    <app-product-flyout
      [productId]="productId()"
      [product]="product()"
      (closed)="productId.set(null)"
    />
    <orvel-toaster />
  `,
})
class ProductHarness {
  readonly products = PRODUCTS;
  readonly productId = signal<string | null>(null);
  readonly product = signal<Product | null>(null);

  open(p: Product): void {
    this.product.set(p);
    this.productId.set(p.id);
  }
}

bootstrapApplication(ProductHarness, { providers: appProviders() }).catch((err) => console.error(err));
