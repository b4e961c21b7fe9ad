import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Product } from '../discover.models';
import { ProductView } from '../product-view';

/** The product's description, dimensions and materials. */
@Component({
  selector: 'app-product-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, DecimalPipe],
  template: `
    <section class="section" data-test="description">
      <button
        type="button"
        class="section-head orvel-button text"
        [attr.aria-expanded]="expanded()"
        (click)="expanded.set(!expanded())"
      >
        {{ 'description' | translate }}
        <i class="iconoir-nav-arrow-down chevron" [class.open]="expanded()"></i>
      </button>
      @if (expanded()) {
        <!-- Angular sanitises bound markup: no script, handler or foreign URL survives. -->
        <div class="description orvel-body-s" [innerHTML]="details().description.value"></div>
      }
    </section>
    <section class="section">
      <h3 class="orvel-body-m font-semibold">{{ 'dimensions' | translate }}</h3>
      <table class="rows">
        @for (row of details().dimensions; track row.name) {
          <tr>
            <th>{{ row.name | translate }} ({{ row.unit | translate }})</th>
            <td>
              {{
                row.value === null || row.value === ''
                  ? '-'
                  : isNumber(row.value)
                    ? (row.value | number)
                    : row.value
              }}
            </td>
          </tr>
        }
      </table>
    </section>
    <section class="section">
      <h3 class="orvel-body-m font-semibold">{{ 'materials' | translate }}</h3>
      <table class="rows">
        @for (row of details().materials; track row.name) {
          <tr>
            <th>{{ row.name | translate }}</th>
            <td>{{ row.value === null || row.value === '' ? '-' : row.value }}</td>
          </tr>
        }
      </table>
    </section>
  `,
  styles: `
    .section {
      margin-bottom: 1.25rem;
    }
    .section-head {
      display: flex;
      gap: 0.5rem;
      align-items: center;
      padding: 0;
      font-weight: 600;
    }
    .chevron {
      transition: transform 0.15s;
    }
    .chevron.open {
      transform: rotate(180deg);
    }
    .description {
      margin-top: 0.5rem;
      overflow-wrap: anywhere;
    }
    .rows {
      width: 100%;
      border-collapse: collapse;
      margin-top: 0.5rem;
    }
    .rows th,
    .rows td {
      padding: 0.375rem 0;
      border-bottom: 1px solid var(--base-30);
      text-align: left;
      font-weight: normal;
    }
    .rows td {
      text-align: right;
    }
  `,
})
export class ProductDetailsComponent {
  readonly product = input<Product | null>(null);
  readonly details = input.required<ProductView>();

  protected readonly expanded = signal(false);

  protected isNumber(value: unknown): value is number {
    return typeof value === 'number';
  }
}
