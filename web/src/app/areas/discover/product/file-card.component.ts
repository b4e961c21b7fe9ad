import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { UpperCasePipe } from '@angular/common';
import { TranslatePipe } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { FiletypeIconComponent } from '../../../ui/filetype-icon/filetype-icon.component';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { MiddleTruncateComponent } from '../../../ui/middle-truncate/middle-truncate.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ProductFile } from '../product-view';

export type FileButtonType = 'load' | 'download' | 'addToLibrary' | 'existInLibrary';

export interface FileButtonClick {
  buttonType: FileButtonType;
  /** Ends the button's loading state; call when the action is over. */
  handled: () => void;
}

/** Every extension the library upload accepts, lower case and without dot. */
function uploadExtensions(config: AppConfigService): ReadonlySet<string> {
  const lists = config.appConfig?.allowedUploadFileExtensions;
  const all = lists ? Object.values(lists).flat() : [];
  return new Set(all.map((e) => String(e).replace(/^\./, '').toLowerCase()));
}

/** One product file with its actions. */
@Component({
  selector: 'file-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    UpperCasePipe,
    TooltipDirective,
    FiletypeIconComponent,
    LoadingComponent,
    MiddleTruncateComponent,
  ],
  template: `
    <div class="card">
      <app-filetype-icon class="icon" [extension]="file().extension" />
      <div class="info">
        @if (file().languageName || file().typeCatalog) {
          <div class="tags orvel-notation-s text-light">
            @if (file().languageName) {
              <span class="language">{{ file().languageName }}</span>
            }
            @if (file().typeCatalog) {
              <span class="tag" data-test="type-catalog-tag">{{
                'type-catalog' | translate | uppercase
              }}</span>
            }
          </div>
        }
        <app-middle-truncate class="name orvel-body-m" [text]="file().name" />
        @if (file().description) {
          <p class="description orvel-body-s text-light">{{ file().description }}</p>
        }
      </div>
      <div class="buttons">
        @if (canAddToLibrary()) {
          <span
            [tooltip]="'product-information.add-to-library.disabled.tooltip' | translate"
            [t-disabled]="!addDisabled()"
            [t-max-width]="350"
          >
            <button
              type="button"
              class="orvel-button secondary small"
              data-test="add-to-library"
              [disabled]="addDisabled() || busy().has('library')"
              (click)="click(file().existsInLibrary ? 'existInLibrary' : 'addToLibrary', 'library')"
            >
              @if (busy().has('library')) {
                <app-loading size="s" inline />
              } @else {
                <i [class]="file().existsInLibrary ? 'iconoir-check' : 'iconoir-plus'"></i>
              }
              {{
                (file().existsInLibrary
                  ? 'product-information.added-to-library.button'
                  : 'product-information.add-to-library.button'
                ) | translate
              }}
            </button>
          </span>
        }
        <button
          type="button"
          class="orvel-button secondary small"
          data-test="download"
          [disabled]="busy().has('download')"
          (click)="click('download', 'download')"
        >
          @if (busy().has('download')) {
            <app-loading size="s" inline />
          } @else {
            <i class="iconoir-download"></i>
          }
          {{ 'download' | translate }}
        </button>
        @if (file().extension === 'rfa') {
          <span [tooltip]="'no-active-revit-document' | translate" [t-disabled]="revitActive()">
            <button
              type="button"
              class="orvel-button small"
              data-test="load"
              [disabled]="!revitActive() || busy().has('load')"
              (click)="loadFamily()"
            >
              @if (busy().has('load')) {
                <app-loading size="s" inline color="blue" />
              }
              {{ 'load' | translate }}
            </button>
          </span>
        } @else if (file().extension === 'rvt') {
          <button
            type="button"
            class="orvel-button small"
            data-test="open"
            [disabled]="!revitInstalled() || busy().has('load')"
            (click)="click('load', 'load')"
          >
            @if (busy().has('load')) {
              <app-loading size="s" inline color="blue" />
            }
            {{ 'open' | translate }}
          </button>
        }
      </div>
    </div>
  `,
  styles: `
    .card {
      display: flex;
      gap: 0.75rem;
      align-items: flex-start;
      padding: 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
    }
    .info {
      flex: 1;
      min-width: 0;
    }
    .tags {
      display: flex;
      gap: 0.5rem;
      margin-bottom: 0.125rem;
    }
    .tag {
      font-weight: 600;
      letter-spacing: 0.04em;
    }
    .name {
      display: block;
    }
    .description {
      margin: 0.25rem 0 0;
      overflow-wrap: anywhere;
    }
    .buttons {
      display: flex;
      flex-wrap: wrap;
      justify-content: flex-end;
      gap: 0.5rem;
    }
    .buttons button {
      display: inline-flex;
      gap: 0.375rem;
      align-items: center;
    }
  `,
})
export class FileCardComponent {
  readonly file = input.required<ProductFile>();
  readonly enableRfaAddToLibrary = input(false, { transform: booleanAttribute });
  readonly hasAvailableSpace = input(false, { transform: booleanAttribute });
  readonly revitActive = input(false, { transform: booleanAttribute });
  readonly revitInstalled = input(false, { transform: booleanAttribute });
  /** The add-to-library feature is switched on for this user. */
  readonly showAddToLibrary = input(false, { transform: booleanAttribute });
  readonly buttonClicked = output<FileButtonClick>();

  private readonly revit = inject(RevitConnectionService);
  private readonly extensions = uploadExtensions(inject(AppConfigService));

  /** Buttons waiting for their action to end. */
  protected readonly busy = signal<ReadonlySet<string>>(new Set());

  protected readonly canAddToLibrary = computed(
    () => this.showAddToLibrary() && this.extensions.has(this.file().extension),
  );
  protected readonly addDisabled = computed(
    () =>
      !this.hasAvailableSpace() ||
      (this.file().extension === 'rfa' && !this.enableRfaAddToLibrary()),
  );

  protected loadFamily(): void {
    if (this.revit.currentInstance() === null) return;
    this.click('load', 'load');
  }

  protected click(buttonType: FileButtonType, button: string): void {
    if (this.busy().has(button)) return;
    this.busy.update((set) => new Set(set).add(button));
    let done = false;
    this.buttonClicked.emit({
      buttonType,
      handled: () => {
        if (done) return;
        done = true;
        this.busy.update((set) => {
          const next = new Set(set);
          next.delete(button);
          return next;
        });
      },
    });
  }
}
