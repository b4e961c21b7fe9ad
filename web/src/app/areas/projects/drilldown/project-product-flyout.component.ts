import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { catchError, map, of, startWith, switchMap } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { fadeInOut, slideInOut } from '../../../ui/animations';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { DynamicDecimalPipe, finite } from '../figures/figures';
import { ProductApiService } from '../figures/product-api.service';
import { ProjectStore } from '../project/project.store';
import { Product } from '../project.models';
import { ProjectChangeProductCtaClickedEvent, ProjectTelemetryService } from '../project-telemetry';
import { SkeletonComponent } from '../shared/skeleton.component';
import { DrilldownLoadFailedComponent } from './load-failed.component';
import { isWebAddress, productTotal, shareWidth, valueLines } from './product-values';

type ProductTab = 'climate' | 'information';

type LoadState = { kind: 'loading' } | { kind: 'failed' } | { kind: 'loaded'; product: Product };

const nonEmpty = <T>(list: T[] | null | undefined): T[] => (Array.isArray(list) ? list : []);

/**
 * The side panel of one matched product: its climate figures and its product
 * information. It slides in over a backdrop below the title bar; a press on
 * the backdrop, the close button or Escape emits `close`. The biogenic switch
 * starts from the project's setting and changes only what this panel shows.
 */
@Component({
  selector: 'project-product-flyout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    DynamicDecimalPipe,
    ModalComponent,
    TooltipDirective,
    SkeletonComponent,
    DrilldownLoadFailedComponent,
  ],
  animations: [slideInOut, fadeInOut],
  template: `
    <div class="backdrop" data-test="product-backdrop" @fadeInOut (click)="close.emit()"></div>
    <aside
      class="panel"
      role="dialog"
      data-test="product-flyout"
      [attr.aria-label]="product()?.name ?? null"
      @slideInOut
    >
      <header class="top">
        <button
          type="button"
          class="close orvel-button tertiary small"
          data-test="product-close"
          [tooltip]="'close' | translate"
          [attr.aria-label]="'close' | translate"
          (click)="close.emit()"
        >
          <i class="iconoir-xmark" aria-hidden="true"></i>
        </button>
        <div class="image">
          @if (product()?.image; as image) {
            <img [src]="image" alt="" data-test="product-image" />
          }
        </div>
        @if (product(); as product) {
          <div class="identity">
            @if (product.brandLogo) {
              <img class="brand" [src]="product.brandLogo" alt="" />
            }
            <h2 class="orvel-heading-s name" data-test="product-name">{{ product.name }}</h2>
          </div>
        } @else if (state().kind === 'loading') {
          <div class="identity"><app-skeleton height="1.5rem" width="14rem" /></div>
        }
        <div class="orvel-segmented-control tabs" role="tablist">
          @for (tab of tabs; track tab.id) {
            <button
              type="button"
              role="tab"
              [attr.data-tab]="tab.id"
              [attr.aria-selected]="activeTab() === tab.id"
              (click)="selectTab(tab.id)"
            >
              {{ tab.label | translate }}
            </button>
          }
        </div>
      </header>
      <div #content class="content" data-test="product-content">
        @switch (state().kind) {
          @case ('loaded') {
            @if (activeTab() === 'climate') {
              <section class="total">
                <i class="iconoir-cloud" aria-hidden="true"></i>
                <div>
                  <p class="orvel-heading-s" data-test="product-total">
                    {{ total() | dynamicDecimal }} kg / {{ product()?.unit }}
                  </p>
                  <p class="orvel-body-s text-light">
                    {{ 'project.product-flyout.climate-impact-a1-a3' | translate }}
                  </p>
                </div>
              </section>
              <button
                type="button"
                class="orvel-button secondary small"
                data-test="change-product"
                (click)="changeProduct()"
              >
                {{ 'project.product-flyout.change-product' | translate }}
              </button>
              <label class="switch">
                <input
                  type="checkbox"
                  class="orvel-toggle"
                  data-test="product-biogenic"
                  [checked]="includeBiogenic()"
                  (change)="includeBiogenic.set($any($event.target).checked)"
                />
                <span class="orvel-body-s">{{
                  'project.product-flyout.include-biogenic' | translate
                }}</span>
              </label>
              @if (impact(); as impact) {
                <section data-test="product-stage">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.product-stage' | translate }}
                  </h3>
                  <dl>
                    <dt>{{ 'project.product-flyout.biogenic-co2e' | translate }}</dt>
                    <dd>{{ impact.biogenic | dynamicDecimal }} kg</dd>
                    <dt>{{ 'project.product-flyout.fossil-co2e' | translate }}</dt>
                    <dd>{{ impact.fossil | dynamicDecimal }} kg</dd>
                    <dt>{{ 'project.product-flyout.land-use-co2e' | translate }}</dt>
                    <dd>{{ impact.landUse | dynamicDecimal }} kg</dd>
                  </dl>
                </section>
              }
              @if (product()?.datasource; as source) {
                <section data-test="data-source">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.data-source' | translate }}
                  </h3>
                  <div class="source">
                    @if (source.image) {
                      <img [src]="source.image" alt="" />
                    }
                    <button
                      type="button"
                      class="link"
                      data-test="data-source-link"
                      [disabled]="!isWebAddress(source.url)"
                      (click)="openUrl(source.url)"
                    >
                      {{ source.name }}
                    </button>
                  </div>
                </section>
              }
              @if (materials().length) {
                <section data-test="material-breakdown">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.material-breakdown' | translate }}
                  </h3>
                  <dl>
                    @for (m of materials(); track $index) {
                      <dt>{{ m.name }}</dt>
                      <dd>{{ m.percentage * 100 | dynamicDecimal }}%</dd>
                    }
                  </dl>
                </section>
              }
              @if (recycled(); as r) {
                <section data-test="recyclability">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.recyclability-rate' | translate }}
                  </h3>
                  <dl>
                    <dt>{{ 'project.product-flyout.total-recycled-content' | translate }}</dt>
                    <dd>{{ (r.pre + r.post) * 100 | dynamicDecimal }}%</dd>
                    <dt>{{ 'project.product-flyout.pre-consumer' | translate }}</dt>
                    <dd>{{ r.pre * 100 | dynamicDecimal }}%</dd>
                    <dt>{{ 'project.product-flyout.post-consumer' | translate }}</dt>
                    <dd>{{ r.post * 100 | dynamicDecimal }}%</dd>
                  </dl>
                  <div class="recycled-bar">
                    <span class="pre" [style.width.%]="shareWidth(r.pre)"></span>
                    <span class="post" [style.width.%]="shareWidth(r.post)"></span>
                  </div>
                </section>
              }
            } @else {
              @if (product()?.description) {
                <section data-test="description">
                  <h3 class="orvel-body-m font-semibold">{{ 'description' | translate }}</h3>
                  <p class="orvel-body-s description">{{ product()?.description }}</p>
                </section>
              }
              @for (list of valueLists(); track list.key) {
                <section [attr.data-test]="list.test">
                  <h3 class="orvel-body-m font-semibold">{{ list.key | translate }}</h3>
                  <dl>
                    @for (row of list.rows; track $index) {
                      <dt>{{ row.name }}</dt>
                      <dd>
                        @for (line of row.lines; track $index) {
                          <span class="line" [tooltip]="row.list ? line : null">{{ line }}</span>
                        }
                      </dd>
                    }
                  </dl>
                </section>
              }
              @if (documents().length) {
                <section data-test="documents">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.documents' | translate }}
                  </h3>
                  @for (doc of documents(); track $index) {
                    <button
                      type="button"
                      class="link document"
                      data-test="document-link"
                      [disabled]="!isWebAddress(doc.url)"
                      (click)="openUrl(doc.url)"
                    >
                      <i class="iconoir-page" aria-hidden="true"></i>{{ doc.name }}
                    </button>
                  }
                </section>
              }
              @if (identifiers().length) {
                <section data-test="identifiers">
                  <h3 class="orvel-body-m font-semibold">
                    {{ 'project.product-flyout.identifier' | translate }}
                  </h3>
                  <dl>
                    @for (id of identifiers(); track $index) {
                      <dt>{{ id.name }}</dt>
                      <dd>{{ id.value || '-' }}</dd>
                    }
                  </dl>
                </section>
              }
            }
          }
          @case ('failed') {
            <drilldown-load-failed (retry)="retry()" />
          }
          @default {
            <div class="placeholders" data-test="product-loading">
              @for (n of [0, 1, 2, 3]; track n) {
                <app-skeleton height="1.25rem" />
              }
            </div>
          }
        }
      </div>
    </aside>
    <orvel-modal
      [open]="changeDialogOpen()"
      [topImage]="'assets/illustrations/quevant-modal.png'"
      [title]="'project.change-product.coming-soon.title' | translate"
      [descriptionHtml]="'project.change-product.coming-soon.description' | translate"
      [primaryButton]="dismiss"
      (onClose)="changeDialogOpen.set(false)"
    >
      <div class="dialog-actions">
        <button
          #dismiss
          type="button"
          class="orvel-button"
          data-test="coming-soon-close"
          (click)="changeDialogOpen.set(false)"
        >
          {{ 'project.overview.quevant-modal.secondary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .backdrop {
      position: fixed;
      inset: 3rem 0 0 0;
      z-index: 90;
      background: rgb(47 47 47 / 40%);
    }
    .panel {
      position: fixed;
      top: 3rem;
      right: 0;
      bottom: 0;
      z-index: 91;
      display: flex;
      flex-direction: column;
      width: 410px;
      max-width: 100%;
      background: var(--base-00);
    }
    .top {
      position: relative;
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
      padding: 1rem 1.5rem 0.75rem;
    }
    .close {
      position: absolute;
      top: 0.75rem;
      right: 0.75rem;
      z-index: 1;
    }
    .image {
      height: 10rem;
      border-radius: 0.5rem;
      background: var(--beige-00);
      overflow: hidden;
    }
    .image img {
      width: 100%;
      height: 100%;
      object-fit: contain;
    }
    .identity {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      min-width: 0;
    }
    .brand {
      height: 1.25rem;
      max-width: 5rem;
      object-fit: contain;
    }
    .name {
      overflow-wrap: anywhere;
    }
    .tabs {
      display: flex;
    }
    .tabs > button {
      flex: 1;
    }
    .content {
      flex: 1;
      display: flex;
      flex-direction: column;
      align-items: stretch;
      gap: 1.25rem;
      overflow-y: auto;
      padding: 0.5rem 1.5rem 1.5rem;
    }
    .content > button {
      align-self: flex-start;
    }
    .total {
      display: flex;
      align-items: center;
      gap: 0.75rem;
    }
    .total > i {
      font-size: 2rem;
    }
    .switch {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    section {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    dl {
      display: grid;
      grid-template-columns: minmax(0, 1fr) auto;
      gap: 0.375rem 1rem;
      margin: 0;
    }
    dt {
      color: var(--text-light);
      overflow-wrap: anywhere;
    }
    dd {
      display: flex;
      flex-direction: column;
      align-items: flex-end;
      margin: 0;
      text-align: right;
      overflow-wrap: anywhere;
    }
    .source {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .source img {
      height: 1.5rem;
    }
    .link {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
      padding: 0;
      border: 0;
      background: none;
      font: inherit;
      color: var(--CTA-100);
      text-decoration: underline;
      text-align: left;
      cursor: pointer;
    }
    .link:disabled {
      color: inherit;
      text-decoration: none;
      cursor: default;
    }
    .description {
      white-space: pre-line;
    }
    .recycled-bar {
      display: flex;
      height: 0.5rem;
      border-radius: 0.25rem;
      background: var(--beige-40);
      overflow: hidden;
    }
    .recycled-bar .pre {
      background: var(--CTA-100);
    }
    .recycled-bar .post {
      background: var(--CTA-140);
    }
    .placeholders {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
    }
    .dialog-actions {
      display: flex;
      justify-content: flex-end;
    }
  `,
})
export class ProjectProductFlyoutComponent {
  readonly productId = input.required<string>();
  readonly variantIndex = input<number | null | undefined>(0);
  readonly close = output<void>();

  private readonly api = inject(ProductApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly store = inject(ProjectStore);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly content = viewChild<ElementRef<HTMLElement>>('content');

  protected readonly tabs: { id: ProductTab; label: string }[] = [
    { id: 'climate', label: 'project.product-flyout.climate-impact' },
    { id: 'information', label: 'project.product-flyout.product-information' },
  ];
  protected readonly activeTab = signal<ProductTab>('climate');
  protected readonly state = signal<LoadState>({ kind: 'loading' });
  protected readonly includeBiogenic = signal(this.store.project()?.includeBiogenic === true);
  protected readonly changeDialogOpen = signal(false);
  private readonly attempt = signal(0);

  protected readonly isWebAddress = isWebAddress;
  protected readonly shareWidth = shareWidth;

  protected readonly product = computed(() => {
    const s = this.state();
    return s.kind === 'loaded' ? s.product : null;
  });
  protected readonly total = computed(() => productTotal(this.product(), this.includeBiogenic()));
  protected readonly impact = computed(() => {
    const impact = this.product()?.climateImpact;
    if (!impact) return null;
    return {
      biogenic: finite(impact.biogenic),
      fossil: finite(impact.fossil),
      landUse: finite(impact.landUse),
    };
  });
  protected readonly materials = computed(() => nonEmpty(this.product()?.material?.breakdown));
  protected readonly recycled = computed(() => {
    const r = this.product()?.material?.recycled;
    if (!r) return null;
    return { pre: finite(r.preConsumer), post: finite(r.postConsumer) };
  });
  protected readonly valueLists = computed(() =>
    [
      {
        key: 'project.product-flyout.technical',
        test: 'technical',
        list: this.product()?.technical,
      },
      { key: 'dimensions', test: 'dimensions', list: this.product()?.dimensions },
    ]
      .map(({ key, test, list }) => ({
        key,
        test,
        rows: nonEmpty(list).map((row) => ({
          name: row?.name ?? '',
          lines: valueLines(row),
          list: Array.isArray(row?.value),
        })),
      }))
      .filter((l) => l.rows.length > 0),
  );
  protected readonly documents = computed(() => nonEmpty(this.product()?.documents));
  protected readonly identifiers = computed(() => nonEmpty(this.product()?.identifiers));

  constructor() {
    // Whenever the product or its variant changes (or a retry is asked for),
    // the newest request is the one shown.
    const wanted = computed(() => ({
      id: this.productId(),
      variant: this.variantIndex(),
      attempt: this.attempt(),
    }));
    toObservable(wanted)
      .pipe(
        switchMap(({ id, variant }) =>
          this.api.getProduct(id, variant ?? undefined).pipe(
            map((product): LoadState => ({ kind: 'loaded', product: product ?? ({} as Product) })),
            catchError(() => of<LoadState>({ kind: 'failed' })),
            startWith<LoadState>({ kind: 'loading' }),
          ),
        ),
        takeUntilDestroyed(),
      )
      .subscribe((state) => this.state.set(state));

    // The panel takes Escape while it is open; the dialog opened over it takes it from the panel.
    inject(KeyboardShortcutService)
      .escape$()
      .pipe(takeUntilDestroyed())
      .subscribe((event) => {
        event.preventDefault();
        this.close.emit();
      });
  }

  protected selectTab(tab: ProductTab): void {
    if (tab === this.activeTab()) return;
    this.activeTab.set(tab);
    const content = this.content()?.nativeElement;
    if (content) content.scrollTop = 0;
  }

  protected retry(): void {
    this.attempt.update((n) => n + 1);
  }

  protected changeProduct(): void {
    const product = this.product();
    this.telemetry.send(
      new ProjectChangeProductCtaClickedEvent(
        this.store.project()?.id ?? '',
        this.productId(),
        product?.name ?? '',
      ),
    );
    this.changeDialogOpen.set(true);
  }

  protected openUrl(url: string | null | undefined): void {
    if (isWebAddress(url)) void this.bridge.openExternalUrl(url).catch(() => undefined);
  }
}
