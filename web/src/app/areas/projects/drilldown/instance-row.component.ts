import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  inject,
  input,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { enableChildAnimations } from '../../../ui/animations';
import { DrilldownService } from '../figures/drilldown.service';
import { DynamicDecimalPipe } from '../figures/figures';
import { ProjectStore } from '../project/project.store';
import { InstanceDetails, InstanceItem, MatchedProduct } from '../project.models';
import {
  ProjectInstanceOpenedEvent,
  ProjectProductClickedEvent,
  ProjectTelemetryService,
} from '../project-telemetry';
import { SkeletonComponent } from '../shared/skeleton.component';
import { DrilldownLoadFailedComponent } from './load-failed.component';
import { ProjectProductFlyoutComponent } from './project-product-flyout.component';

type DetailsState =
  | { kind: 'idle' }
  | { kind: 'loading' }
  | { kind: 'failed' }
  | { kind: 'loaded'; details: InstanceDetails };

/** The products of the details, whether one product or a system of them. */
function productsOf(details: InstanceDetails | null): MatchedProduct[] {
  if (!details || typeof details !== 'object') return [];
  if (details.type === 1) return Array.isArray(details.products) ? details.products : [];
  return [details];
}

/**
 * One element of a Revit type. A press opens what it was matched to: its
 * details are asked for once, the first time, and kept while the row lives.
 */
@Component({
  selector: 'instance-row',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    DynamicDecimalPipe,
    SkeletonComponent,
    DrilldownLoadFailedComponent,
    ProjectProductFlyoutComponent,
  ],
  animations: [enableChildAnimations],
  template: `
    <button
      type="button"
      class="row"
      role="row"
      data-test="instance-row"
      [class.shaded]="isEven()"
      [attr.aria-expanded]="open()"
      (click)="toggle()"
    >
      <span role="cell" class="expand">
        <i
          [class]="open() ? 'iconoir-nav-arrow-down' : 'iconoir-nav-arrow-right'"
          aria-hidden="true"
        ></i>
      </span>
      <span role="cell" class="name">
        <span class="revit-mark" aria-hidden="true">R</span>
        <span class="text" data-test="instance-name">{{ instance().name }}</span>
      </span>
      <span role="cell">{{ instance().floor || '-' }}</span>
      <span role="cell">{{ instance().carbonGFA | dynamicDecimal }} kg CO2e</span>
      <span role="cell">{{ instance().carbon / 1000 | dynamicDecimal }} ton CO2e</span>
      <span role="cell">{{ instance().amount | dynamicDecimal }} {{ instance().unit }}</span>
    </button>
    @if (open()) {
      <div class="details" data-test="instance-details" [class.shaded]="isEven()">
        @switch (state().kind) {
          @case ('loaded') {
            @if (system(); as system) {
              <div class="system" data-test="system">
                <i class="iconoir-book" aria-hidden="true"></i>
                <span class="font-semibold">{{ system.name }}</span>
                <span class="text-light">Total Emission:</span>
                <span>{{ system.carbon | dynamicDecimal }} kg CO2e</span>
              </div>
            }
            @for (product of products(); track $index) {
              <div class="product" data-test="matched-product">
                @if (product.imageUrl) {
                  <img class="picture" [src]="product.imageUrl" alt="" />
                } @else {
                  <span class="picture"></span>
                }
                <span class="product-name font-semibold">{{ product.name }}</span>
                <span class="fact">
                  <span class="text-light">Data source:</span>
                  {{ product.dataSource?.name || '-' }}
                </span>
                <span class="fact">
                  <span class="text-light">Emission:</span>
                  {{ product.carbon | dynamicDecimal }} kg CO2e
                </span>
                <span class="fact">
                  <span class="text-light">Quantity:</span>
                  {{ product.quantity?.amount | dynamicDecimal }} {{ product.quantity?.unit }}
                </span>
                <button
                  type="button"
                  class="orvel-button secondary small"
                  data-test="view-product"
                  [disabled]="!product.id"
                  (click)="viewProduct(product)"
                >
                  {{ 'project.overview.instance-table.view-matched-product' | translate }}
                </button>
              </div>
            }
          }
          @case ('failed') {
            <drilldown-load-failed (retry)="loadDetails()" />
          }
          @default {
            <div class="product">
              <app-skeleton shape="rect" width="3rem" height="3rem" />
              <app-skeleton height="1rem" width="10rem" />
              <app-skeleton height="1rem" width="6rem" />
              <app-skeleton height="1rem" width="6rem" />
            </div>
          }
        }
      </div>
    }
    @if (shownProduct(); as shown) {
      <project-product-flyout
        @enableChildAnimations
        [productId]="shown.id"
        [variantIndex]="instance().variantIndex ?? 0"
        (close)="shownProduct.set(null)"
      />
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .row {
      display: grid;
      grid-template-columns: var(--instance-columns, 2rem 2fr 1fr 1fr 1fr 1fr);
      align-items: center;
      gap: 0.5rem;
      width: 100%;
      padding: 0.625rem 0.5rem;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      text-align: left;
      cursor: pointer;
    }
    .row:hover {
      background: var(--beige-00);
    }
    .shaded {
      background: var(--base-10);
    }
    .name {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      min-width: 0;
    }
    .name .text,
    .product-name {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .revit-mark {
      display: inline-grid;
      place-items: center;
      flex: none;
      width: 1.125rem;
      height: 1.125rem;
      border-radius: 0.25rem;
      background: #1f5aa6;
      color: #fff;
      font-size: 0.6875rem;
      font-weight: 700;
    }
    .details {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      padding: 0.5rem 0.5rem 1rem 2.5rem;
    }
    .system {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .product {
      display: grid;
      grid-template-columns: 3rem minmax(6rem, 2fr) repeat(3, minmax(5rem, 1fr)) auto;
      align-items: center;
      gap: 0.75rem;
    }
    .picture {
      width: 3rem;
      height: 3rem;
      border-radius: 0.25rem;
      background: var(--beige-40);
      object-fit: cover;
    }
    .fact {
      display: flex;
      flex-direction: column;
    }
  `,
})
export class InstanceRowComponent {
  readonly instance = input.required<InstanceItem>();
  readonly isEven = input(false);
  readonly categoryName = input('');
  readonly typeName = input('');

  private readonly drilldown = inject(DrilldownService);
  private readonly store = inject(ProjectStore);
  private readonly telemetry = inject(ProjectTelemetryService);

  protected readonly open = signal(false);
  protected readonly state = signal<DetailsState>({ kind: 'idle' });
  protected readonly shownProduct = signal<MatchedProduct | null>(null);
  private request: Subscription | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.request?.unsubscribe());
  }

  protected system(): { name: string; carbon: number } | null {
    const s = this.state();
    return s.kind === 'loaded' && s.details?.type === 1 ? s.details : null;
  }

  protected products(): MatchedProduct[] {
    const s = this.state();
    return s.kind === 'loaded' ? productsOf(s.details) : [];
  }

  private projectId(): string {
    return this.store.project()?.id ?? '';
  }

  protected toggle(): void {
    const opening = !this.open();
    this.open.set(opening);
    if (!opening) return;
    this.telemetry.send(
      new ProjectInstanceOpenedEvent(
        this.projectId(),
        this.categoryName(),
        this.typeName(),
        this.instance().id,
      ),
    );
    if (this.state().kind === 'idle') this.loadDetails();
  }

  /** Asks for the element's details; a failure offers the retry instead of endless placeholders. */
  protected loadDetails(): void {
    this.request?.unsubscribe();
    this.state.set({ kind: 'loading' });
    this.request = this.drilldown
      .getInstanceDetails(this.projectId(), this.instance().id)
      .subscribe({
        next: (details) => this.state.set({ kind: 'loaded', details }),
        error: () => this.state.set({ kind: 'failed' }),
      });
  }

  protected viewProduct(product: MatchedProduct): void {
    this.telemetry.send(
      new ProjectProductClickedEvent(
        this.projectId(),
        this.categoryName(),
        this.typeName(),
        product.id,
        product.name,
      ),
    );
    this.shownProduct.set(product);
  }
}
