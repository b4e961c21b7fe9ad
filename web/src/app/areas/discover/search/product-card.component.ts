import { ChangeDetectionStrategy, Component, booleanAttribute, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { Product } from '../discover.models';

/** The badge of a product with a 3D preview. */
@Component({
  selector: 'icon-3d',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<i class="iconoir-box-3d-point" aria-hidden="true"></i>`,
  styles: `
    :host {
      display: grid;
      place-items: center;
      width: 1.75rem;
      height: 1.75rem;
      border-radius: 0.375rem;
      background: var(--base-00);
      color: var(--base-100);
      font-size: 1rem;
    }
  `,
})
export class Icon3dComponent {}

/** A name above a value, as in "Showing / 120 products". */
@Component({
  selector: 'app-two-line-tag',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <span class="name orvel-notation-s text-light">{{ name() }}</span>
    <span class="value orvel-body-s font-semibold">{{ value() }}</span>
  `,
  styles: `
    :host {
      display: inline-flex;
      flex-direction: column;
      padding: 0.25rem 0.75rem;
      border-radius: 0.5rem;
      background: var(--base-20);
      white-space: nowrap;
    }
  `,
})
export class TwoLineTagComponent {
  readonly name = input<string | null | undefined>('');
  readonly value = input<string | number | null | undefined>('');
}

/** The brand and product names under a product's picture. */
@Component({
  selector: 'app-product-tag',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TooltipDirective],
  host: { '[class.shimmer]': 'shimmer()' },
  template: `
    @if (shimmer()) {
      <span class="logo placeholder"></span>
      <span class="lines">
        <span class="line placeholder short"></span>
        <span class="line placeholder"></span>
      </span>
    } @else {
      @if (imageUrl()) {
        <img class="logo" [src]="imageUrl()" alt="" />
      }
      <span class="lines">
        <span class="brand orvel-notation-s text-light">{{ brandName() }}</span>
        <span class="product orvel-body-s font-medium" [tooltip]="productName()" t-delay>
          {{ productName() }}
        </span>
      </span>
    }
  `,
  styles: `
    :host {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      min-width: 0;
    }
    .logo {
      flex: none;
      width: 2rem;
      height: 2rem;
      border-radius: 0.25rem;
      object-fit: contain;
    }
    .lines {
      display: flex;
      flex-direction: column;
      gap: 0.125rem;
      min-width: 0;
      flex: 1;
    }
    .brand,
    .product {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .line {
      height: 0.75rem;
      border-radius: 0.25rem;
    }
    .line.short {
      width: 40%;
    }
  `,
})
export class ProductTagComponent {
  readonly shimmer = input(false, { transform: booleanAttribute });
  readonly imageUrl = input<string | null | undefined>(null);
  readonly brandName = input<string | null | undefined>('');
  readonly productName = input<string | null | undefined>('');
}

/** One result: the product's picture, its 3D badge, and the brand and product names. */
@Component({
  selector: 'app-product-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, TooltipDirective, Icon3dComponent, ProductTagComponent],
  host: { '[class.shimmer]': 'shimmer()' },
  template: `
    <div class="picture" [class.placeholder]="shimmer()">
      @if (!shimmer() && product(); as p) {
        @if (p.defaultImageUrl400x400) {
          <img [src]="p.defaultImageUrl400x400 + '&compress=true'" alt="" loading="lazy" />
        }
        @if (p.hasPreview) {
          <icon-3d
            class="badge"
            [tooltip]="'dicover.product-card.has-3d-preview-tooltip' | translate"
          />
        }
      }
    </div>
    <app-product-tag
      [shimmer]="shimmer()"
      [imageUrl]="product()?.brand?.imageUrl"
      [brandName]="product()?.brand?.name"
      [productName]="product()?.name"
    />
  `,
  styles: `
    /*
     * A results page holds hundreds of cards: those out of view are neither
     * laid out nor painted (each page appended used to lay the whole grid
     * out again). Until a card has been shown it counts as a card of the
     * usual size, 11rem wide at least, so the scroll height stays close.
     */
    :host {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      min-width: 0;
      cursor: pointer;
      content-visibility: auto;
      contain-intrinsic-size: auto 11rem auto 15rem;
    }
    :host(.shimmer) {
      cursor: default;
    }
    .picture {
      position: relative;
      aspect-ratio: 1;
      border-radius: 0.5rem;
      overflow: hidden;
      background: var(--base-10);
      border: 1px solid var(--base-30);
    }
    /*
     * Sized against the picture's box, not its height from the aspect
     * ratio: a percentage height there sent WebKit through the card's
     * layout again for every card in the grid.
     */
    img {
      position: absolute;
      inset: 0;
      width: 100%;
      height: 100%;
      object-fit: contain;
    }
    .badge {
      position: absolute;
      top: 0.5rem;
      right: 0.5rem;
    }
    :host:not(.shimmer):hover .picture {
      border-color: var(--base-60);
    }
    :host ::ng-deep .placeholder {
      background: linear-gradient(
        90deg,
        var(--base-20) 25%,
        var(--base-10) 50%,
        var(--base-20) 75%
      );
      background-size: 200% 100%;
      animation: product-shimmer 1.4s linear infinite;
    }
    @keyframes product-shimmer {
      from {
        background-position: 200% 0;
      }
      to {
        background-position: -200% 0;
      }
    }
  `,
})
export class ProductCardComponent {
  readonly product = input<Product | null | undefined>(null);
  readonly shimmer = input(false, { transform: booleanAttribute });
}
