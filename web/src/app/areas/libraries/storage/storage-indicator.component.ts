import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  inject,
  input,
  signal,
} from '@angular/core';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { LibraryNeedMoreStorageClickedEvent } from '../../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { FileSizePipe } from '../../../ui/pipes/file-size.pipe';
import { ProgressCircleComponent } from '../../../ui/progress-circle/progress-circle.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { KeepMeInformedComponent } from './keep-me-informed.component';
import { LibraryStorageSource } from '../../../core/library-storage/library-storage-source';

/** The ring's colour once no space is left. */
const FULL_COLOR = '#df1c41';

/**
 * How full the user's own library is: a small ring (`mobile`) or a bar with
 * text. When no space is left it offers the keep-me-informed dialog.
 */
@Component({
  selector: 'storage-indicator',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ProgressCircleComponent, TooltipDirective, TranslatePipe, KeepMeInformedComponent],
  template: `
    @if (storage(); as s) {
      @if (mobile()) {
        <button
          type="button"
          class="ring"
          [class.full]="full()"
          [tooltip]="mobileTooltip()"
          t-placement="right"
          (click)="full() && openDialog()"
        >
          <progress-circle
            [value]="s.percentageUsedSpace"
            width="2.5rem"
            height="2.5rem"
            [progressColor]="full() ? fullColor : '#333741'"
          />
        </button>
      } @else {
        <div class="wide">
          <div class="orvel-progress-bar bar" [class.full]="full()">
            <div class="fill" [style.width.%]="barPercent()"></div>
          </div>
          <p class="orvel-notation-s text-light">
            {{ 'sidebar.storage-indicator.used-space' | translate: texts() }}
          </p>
          @if (full()) {
            <button type="button" class="orvel-button text small cta" (click)="openDialog()">
              {{ 'sidebar.storage-indicator.no-space-cta' | translate }}
            </button>
          }
        </div>
      }
      @if (dialogOpen()) {
        <keep-me-informed (close)="dialogOpen.set(false)" />
      }
    }
  `,
  styles: `
    .ring {
      display: flex;
      padding: 0;
      border: 0;
      background: none;
      cursor: default;
    }
    .ring.full {
      cursor: pointer;
    }
    .wide {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
    }
    .bar {
      height: 0.25rem;
      border-radius: 0.125rem;
      background: var(--base-30);
      overflow: hidden;
    }
    .fill {
      height: 100%;
      background: var(--CTA-100);
    }
    .bar.full .fill {
      background: #df1c41;
    }
    .cta {
      align-self: flex-start;
      padding: 0;
      height: auto;
    }
  `,
})
export class StorageIndicatorComponent {
  readonly mobile = input(false, { transform: booleanAttribute });

  protected readonly fullColor = FULL_COLOR;
  protected readonly storage = inject(LibraryStorageSource).storage;
  protected readonly dialogOpen = signal(false);
  private readonly telemetry = inject(TelemetryService);
  private readonly translate = inject(TranslateService);
  private readonly fileSize = new FileSizePipe();

  protected readonly full = computed(() => this.storage()?.hasAvailableSpace === false);
  protected readonly barPercent = computed(() =>
    Math.min(100, Math.max(0, this.storage()?.percentageUsedSpace ?? 0)),
  );
  protected readonly texts = computed(() => {
    const s = this.storage();
    return {
      libraryName: s?.libraryName ?? '',
      percentage: s?.percentageUsedSpace ?? 0,
      usedStorage: this.size(s?.usedSpace),
      totalSpace: this.size(s?.totalSpace),
    };
  });
  protected readonly mobileTooltip = computed(
    () =>
      this.translate.instant('sidebar.storage-indicator.mobile-tooltip', this.texts()) as string,
  );

  protected openDialog(): void {
    const s = this.storage();
    if (!s) {
      return;
    }
    this.telemetry.send(new LibraryNeedMoreStorageClickedEvent(s.libraryId, s.usedSpace));
    this.dialogOpen.set(true);
  }

  private size(bytes: number | undefined): string {
    try {
      return this.fileSize.transform(bytes ?? null) ?? '';
    } catch {
      return '';
    }
  }
}
