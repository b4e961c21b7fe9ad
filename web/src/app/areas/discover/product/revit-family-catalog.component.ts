import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ProductTelemetryService } from '../product-telemetry.service';
import { ProductFile } from '../product-view';
import { TypeCatalog } from '../type-catalog';
import { ProductFileActionsService } from './product-file-actions.service';
import { TypeCatalogPropertyCleanerPipe } from './type-catalog-property-cleaner.pipe';

/**
 * Lets the user pick which types of a family to load. Loading closes the
 * dialog at once; the load goes on under its own toast.
 */
@Component({
  selector: 'app-revit-family-catalog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, TooltipDirective, TranslatePipe, TypeCatalogPropertyCleanerPipe],
  template: `
    <orvel-modal
      open
      [title]="'revit.family-catalog.title.text' | translate"
      [primaryButton]="loadButton"
      (onClose)="onClose.emit()"
    >
      <div class="table-wrap">
        <table class="orvel-table">
          <thead>
            <tr>
              <th class="check">
                <input
                  type="checkbox"
                  class="orvel-checkbox"
                  data-test="select-all"
                  [checked]="allSelected()"
                  (change)="toggleAll()"
                  [attr.aria-label]="'load-all-types' | translate"
                />
              </th>
              <th>{{ 'revit.family-catalog.name.header' | translate }}</th>
              @for (parameter of typeCatalog().parameters; track $index) {
                <th>{{ parameter | typeCatalogPropertyCleaner }}</th>
              }
            </tr>
          </thead>
          <tbody>
            @for (type of typeCatalog().types; track $index) {
              <tr
                class="type-row"
                [class.selected]="selected().has(type.name)"
                (click)="toggle(type.name)"
              >
                <td class="check">
                  <input
                    type="checkbox"
                    class="orvel-checkbox"
                    tabindex="-1"
                    [checked]="selected().has(type.name)"
                    (click)="$event.preventDefault()"
                    [attr.aria-label]="type.name"
                  />
                </td>
                <td class="name">{{ type.name }}</td>
                @for (parameter of typeCatalog().parameters; track $index) {
                  <td
                    [tooltip]="type.values[parameter]"
                    [t-disabled]="!type.values[parameter]"
                    t-delay
                  >
                    {{ type.values[parameter] }}
                  </td>
                }
              </tr>
            }
          </tbody>
        </table>
      </div>
      <div class="buttons">
        <button type="button" class="orvel-button secondary" (click)="onClose.emit()">
          {{ 'revit.family-catalog.back.button' | translate }}
        </button>
        <span [tooltip]="'no-active-revit-document' | translate" [t-disabled]="hasDocument()">
          <button
            #loadButton
            type="button"
            class="orvel-button"
            data-test="load-types"
            [disabled]="!hasDocument()"
            (click)="load()"
          >
            {{ loadLabel() | translate: { number: selected().size } }}
          </button>
        </span>
      </div>
    </orvel-modal>
  `,
  styles: `
    .table-wrap {
      max-height: 50vh;
      max-width: min(60rem, 80vw);
      overflow: auto;
      margin: 1rem 0;
    }
    table {
      border-collapse: collapse;
      white-space: nowrap;
    }
    th,
    td {
      padding: 0.375rem 0.75rem;
      text-align: left;
      max-width: 14rem;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .type-row {
      cursor: pointer;
    }
    .type-row:hover,
    .type-row.selected {
      background: var(--base-10);
    }
    .check {
      width: 2rem;
    }
    .buttons {
      display: flex;
      justify-content: flex-end;
      gap: 0.75rem;
    }
  `,
})
export class RevitFamilyCatalogComponent {
  readonly typeCatalog = input.required<TypeCatalog>();
  readonly file = input.required<ProductFile>();
  readonly productId = input.required<string>();
  readonly onClose = output<void>();

  private readonly revit = inject(RevitConnectionService);
  private readonly actions = inject(ProductFileActionsService);
  private readonly telemetry = inject(ProductTelemetryService);

  readonly selected = signal<ReadonlySet<string>>(new Set());
  readonly hasDocument = computed(
    () => (this.revit.currentInstance()?.activeDocument ?? null) !== null,
  );
  readonly allSelected = computed(() => {
    const types = this.typeCatalog().types;
    return types.length > 0 && types.every((t) => this.selected().has(t.name));
  });
  readonly loadLabel = computed(() => {
    const count = this.selected().size;
    if (count === 0 || this.allSelected()) return 'load-all-types';
    return count === 1 ? 'load-one-type' : 'load-x-types';
  });

  toggle(name: string): void {
    this.selected.update((set) => {
      const next = new Set(set);
      if (!next.delete(name)) next.add(name);
      return next;
    });
  }

  toggleAll(): void {
    this.selected.set(
      this.allSelected() ? new Set() : new Set(this.typeCatalog().types.map((t) => t.name)),
    );
  }

  load(): void {
    const instance = this.revit.currentInstance();
    if (!instance || instance.activeDocument === null) return;
    const names = this.typeCatalog()
      .types.map((t) => t.name)
      .filter((name) => this.selected().has(name));
    const file = this.file();
    this.telemetry.familyLoadClicked(
      this.productId(),
      file.id,
      instance.instanceId,
      names,
      this.allSelected(),
    );
    // The load lives on under its own toast once the dialog is gone.
    this.actions.loadFamily$(instance.instanceId, this.productId(), file, names).subscribe();
    this.onClose.emit();
  }
}
