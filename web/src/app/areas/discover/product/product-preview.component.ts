import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { UpAxis, ViewerService } from '../../../ui/viewer/viewer.service';
import { ProductPreview } from '../product-gateway-api.service';
import { PreviewDropdownComponent } from './preview-dropdown.component';

/**
 * Zipped OBJ previews are modelled Z-up; the others Y-up. The gateway spells
 * the type exactly so; any other spelling is another kind of preview.
 */
export function previewUpAxis(preview: ProductPreview): UpAxis {
  return preview.type === 'ObjZip' ? 'Z' : 'Y';
}

/** The product's 3D preview, one model at a time. */
@Component({
  selector: 'app-product-preview',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [LoadingComponent, PreviewDropdownComponent],
  template: `
    <div class="stage">
      <div #viewer class="viewer" data-test="viewer"></div>
      @if (loading()) {
        <div class="cover"><app-loading /></div>
      }
      @if (previews().length > 1 && !loading()) {
        <preview-dropdown
          class="chooser"
          [items]="previews()"
          [title]="current()?.name ?? ''"
          (selected)="show($event)"
        />
      }
    </div>
  `,
  styles: `
    .stage {
      position: relative;
      width: 100%;
      aspect-ratio: 1;
      max-height: 24rem;
      background: rgb(250 250 250);
      border-radius: 0.5rem;
      overflow: hidden;
    }
    .viewer {
      position: absolute;
      inset: 0;
    }
    .cover {
      position: absolute;
      inset: 0;
      display: grid;
      place-items: center;
      background: rgb(250 250 250 / 70%);
    }
    .chooser {
      position: absolute;
      top: 0.5rem;
      left: 0.5rem;
    }
  `,
})
export class ProductPreviewComponent {
  readonly productId = input<string | null>(null);
  readonly previews = input<readonly ProductPreview[]>([]);

  private readonly viewer = inject(ViewerService);
  private readonly toaster = inject(ToasterService);
  private readonly element = viewChild<ElementRef<HTMLElement>>('viewer');

  protected readonly loading = signal(false);
  protected readonly current = signal<ProductPreview | null>(null);
  private started = false;
  /** Only the newest load may change the loading state. */
  private attempt = 0;

  constructor() {
    // Starts once the viewer's element is there, and again for new previews.
    effect(() => {
      const element = this.element()?.nativeElement;
      const previews = this.previews();
      this.productId();
      untracked(() => {
        if (element && previews.length > 0) this.start(element, previews[0]);
      });
    });
    inject(DestroyRef).onDestroy(() => {
      this.attempt++;
      this.viewer.destroy();
    });
  }

  protected show(preview: ProductPreview): void {
    const element = this.element()?.nativeElement;
    if (!this.started && element) {
      this.start(element, preview);
      return;
    }
    this.track(
      preview,
      this.viewer.loadModel(preview.url, previewUpAxis(preview)).catch(() => false),
    );
  }

  private start(element: HTMLElement, preview: ProductPreview): void {
    this.started = true;
    this.track(preview, this.viewer.init(element, preview.url, previewUpAxis(preview)));
  }

  private track(preview: ProductPreview, loaded: Promise<boolean>): void {
    const attempt = ++this.attempt;
    this.current.set(preview);
    this.loading.set(true);
    void loaded.then((ok) => {
      if (attempt !== this.attempt) return;
      this.loading.set(false);
      if (!ok) {
        this.toaster.showToast({
          type: 'alert',
          title: 'rfa-detail-view.3d-preview.error',
        });
      }
    });
  }
}
