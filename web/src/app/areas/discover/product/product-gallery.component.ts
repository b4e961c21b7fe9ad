import {
  ChangeDetectionStrategy,
  Component,
  effect,
  inject,
  input,
  signal,
  untracked,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Product } from '../discover.models';
import { ProductPreview } from '../product-gateway-api.service';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductImage } from '../product-view';
import { ProductPreviewComponent } from './product-preview.component';

export type GalleryView = 'preview' | 'images';

/** The product's pictures and, when it has one, its 3D preview. */
/** Stands in for a picture that could not be loaded. */
export const IMAGE_LOAD_FAILED = 'assets/visual/image-load-failed.svg';

@Component({
  selector: 'app-product-gallery',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, ProductPreviewComponent],
  template: `
    <div class="gallery">
      @if (view() === 'preview') {
        <app-product-preview [productId]="product().id" [previews]="previews()" />
      } @else {
        <div class="pictures">
          @if (images().length > 0) {
            @if (failed().has(index())) {
              <img
                class="picture"
                data-test="image-failed"
                [src]="failedImage"
                [alt]="product().name"
              />
            } @else {
              <img
                class="picture"
                [src]="images()[index()].url"
                [alt]="product().name"
                (error)="markFailed(index())"
              />
            }
            <button
              type="button"
              class="orvel-button tertiary small nav prev"
              data-test="previous-image"
              [disabled]="images().length < 2"
              (click)="step(-1)"
            >
              <i class="iconoir-arrow-left"></i>
            </button>
            <button
              type="button"
              class="orvel-button tertiary small nav next"
              data-test="next-image"
              [disabled]="images().length < 2"
              (click)="step(1)"
            >
              <i class="iconoir-arrow-right"></i>
            </button>
            <div class="markers">
              @for (image of images(); track $index) {
                <span class="marker" [class.active]="$index === index()"></span>
              }
            </div>
          } @else {
            <div class="failed"><i class="iconoir-empty-page"></i></div>
          }
        </div>
      }
      @if (product().hasPreview) {
        <button
          type="button"
          class="orvel-button secondary small toggle"
          data-test="gallery-toggle"
          (click)="toggle()"
        >
          <i class="iconoir-cube"></i>
          {{
            (view() === 'preview'
              ? 'gallery-tab.preview.toggle-button'
              : 'gallery-tab.images.toggle-button'
            ) | translate
          }}
        </button>
      }
    </div>
  `,
  styles: `
    .gallery {
      position: relative;
      margin-bottom: 1rem;
    }
    .pictures {
      position: relative;
      aspect-ratio: 1;
      max-height: 24rem;
      margin: 0 auto;
      display: grid;
      place-items: center;
      background: var(--base-10);
      border-radius: 0.5rem;
      overflow: hidden;
    }
    .picture {
      max-width: 100%;
      max-height: 100%;
      object-fit: contain;
    }
    .failed {
      font-size: 3rem;
      color: var(--text-light);
    }
    .nav {
      position: absolute;
      top: 50%;
      transform: translateY(-50%);
    }
    .prev {
      left: 0.5rem;
    }
    .next {
      right: 0.5rem;
    }
    .markers {
      position: absolute;
      bottom: 0.5rem;
      display: flex;
      gap: 0.25rem;
    }
    .marker {
      width: 0.5rem;
      height: 0.5rem;
      border-radius: 50%;
      background: var(--base-30);
    }
    .marker.active {
      background: var(--text-dark);
    }
    .toggle {
      position: absolute;
      top: 0.5rem;
      right: 0.5rem;
    }
  `,
})
export class ProductGalleryComponent {
  protected readonly failedImage = IMAGE_LOAD_FAILED;
  readonly product = input.required<Product>();
  readonly images = input<readonly ProductImage[]>([]);
  readonly previews = input<readonly ProductPreview[]>([]);

  private readonly telemetry = inject(ProductTelemetryService);

  protected readonly view = signal<GalleryView>('images');
  protected readonly index = signal(0);
  /** Pictures that could not be shown; a placeholder stands in for them. */
  protected readonly failed = signal<ReadonlySet<number>>(new Set());

  constructor() {
    effect(() => {
      const product = this.product();
      untracked(() => {
        this.view.set(product.hasPreview ? 'preview' : 'images');
        this.index.set(0);
        this.failed.set(new Set());
      });
    });
  }

  protected toggle(): void {
    const next: GalleryView = this.view() === 'preview' ? 'images' : 'preview';
    this.view.set(next);
    this.telemetry.galleryTabSelected(this.product().id, next);
  }

  protected step(by: number): void {
    const count = this.images().length;
    if (count < 2) return;
    const next = (this.index() + by + count) % count;
    this.index.set(next);
    this.telemetry.activeImageChanged(this.product().id, next);
  }

  protected markFailed(index: number): void {
    this.failed.update((set) => new Set(set).add(index));
  }
}
