import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  effect,
  inject,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { Subject } from 'rxjs';
import { DetectClickOutsideDirective } from '../../../ui/click-outside/detect-click-outside.directive';
import { DiscoverCategoriesByCode } from '../discover-categories';
import { DiscoverSearchService, isValidSearchTerm } from '../discover-search.service';
import { DiscoverTelemetryService } from '../discover-telemetry.service';
import { Product } from '../discover.models';
import { ProductFlyoutState } from './product-flyout-state';
import {
  DiscoverSearchCategoryFilterComponent,
  DiscoverSearchFileTypesFilterComponent,
} from './search-filters.component';

/**
 * The Discover search bar: category, file types and the text, with
 * suggestions while the text is long enough. It only navigates; the address
 * is the search, and the bar follows it.
 */
@Component({
  selector: 'discover-search',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    DetectClickOutsideDirective,
    DiscoverSearchCategoryFilterComponent,
    DiscoverSearchFileTypesFilterComponent,
  ],
  template: `
    <div
      class="bar"
      [class.focused]="focused()"
      DetectClickOutside
      (clickOutside)="focused.set(false)"
    >
      <discover-search-category-filter
        [category]="search.category()"
        (search)="chooseCategory($event)"
      />
      <span class="divider" aria-hidden="true"></span>
      <discover-search-file-types-filter
        [activeFileTypeIds]="search.fileTypes()"
        (search)="applyFileTypes($event)"
      />
      <span class="divider" aria-hidden="true"></span>
      <form class="field" role="search" (submit)="$event.preventDefault(); submit()">
        <i class="iconoir-search" aria-hidden="true"></i>
        <input
          #field
          type="text"
          autocomplete="off"
          data-test="discover-search-input"
          maxlength="255"
          [placeholder]="'discover-search.placeholder' | translate"
          [value]="text()"
          (input)="typed($any($event.target).value)"
          (focus)="focused.set(true)"
        />
        <!-- One button at a time: clear while typing, close otherwise. -->
        @if (focused() && text() !== '') {
          <button
            type="button"
            class="icon-button"
            data-test="discover-search-clear"
            (click)="clear()"
          >
            <i class="iconoir-xmark-circle" aria-hidden="true"></i>
            <span class="visually-hidden">{{ 'library-search.clear-button' | translate }}</span>
          </button>
        } @else if (focused() || text() !== '') {
          <button
            type="button"
            class="icon-button"
            data-test="discover-search-close"
            (click)="close()"
          >
            <i class="iconoir-xmark" aria-hidden="true"></i>
            <span class="visually-hidden">{{ 'close' | translate }}</span>
          </button>
        }
      </form>

      @if (focused() && valid()) {
        <div class="suggestions orvel-shadow-l" data-test="discover-suggestions">
          @for (product of suggestions(); track product.id) {
            <button type="button" class="suggestion" (click)="openSuggestion(product)">
              @if (product.imageUrl) {
                <img [src]="product.imageUrl" alt="" />
              } @else {
                <i class="iconoir-page picture" aria-hidden="true"></i>
              }
              <span class="name">{{ product.name }}</span>
            </button>
          }
          <div class="foot">
            <span class="orvel-notation-s text-light">SEARCH FOR:</span>
            <span class="term">{{ text() }}</span>
            <button type="button" class="orvel-button secondary small" (click)="submit()">
              ENTER
            </button>
          </div>
        </div>
      }
    </div>
  `,
  styles: `
    :host {
      display: block;
    }
    .bar {
      position: relative;
      display: flex;
      align-items: center;
      gap: 0.25rem;
      height: 2.75rem;
      padding: 0 0.5rem 0 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
      background: var(--base-20);
    }
    .bar.focused {
      border-color: var(--base-60);
      background: var(--base-00);
    }
    .divider {
      width: 1px;
      height: 1.5rem;
      background: var(--base-30);
      margin: 0 0.25rem;
    }
    .field {
      flex: 1;
      min-width: 0;
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
    .field input {
      flex: 1;
      min-width: 0;
      border: 0;
      outline: 0;
      background: transparent;
      font: inherit;
    }
    .icon-button {
      display: grid;
      place-items: center;
      padding: 0.25rem;
      border: 0;
      background: none;
      color: var(--base-80);
      cursor: pointer;
    }
    .visually-hidden {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip-path: inset(50%);
    }
    .suggestions {
      position: absolute;
      top: calc(100% + 0.25rem);
      left: 0;
      right: 0;
      z-index: 60;
      padding: 0.5rem 0;
      border-radius: 0.5rem;
      background: var(--base-00);
    }
    .suggestion {
      display: flex;
      align-items: center;
      gap: 0.75rem;
      width: 100%;
      padding: 0.375rem 1rem;
      border: 0;
      background: none;
      font: inherit;
      text-align: left;
      cursor: pointer;
    }
    .suggestion:hover,
    .suggestion:focus-visible {
      background: var(--base-20);
    }
    .suggestion img,
    .suggestion .picture {
      flex: none;
      width: 2rem;
      height: 2rem;
      border-radius: 0.25rem;
      object-fit: contain;
      display: grid;
      place-items: center;
    }
    .name,
    .term {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .foot {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      margin-top: 0.25rem;
      padding: 0.5rem 1rem 0;
      border-top: 1px solid var(--base-30);
    }
    .term {
      flex: 1;
      min-width: 0;
      font-weight: 600;
    }
  `,
})
export class DiscoverSearchComponent {
  protected readonly search = inject(DiscoverSearchService);
  private readonly telemetry = inject(DiscoverTelemetryService);
  private readonly flyout = inject(ProductFlyoutState);
  private readonly field = viewChild.required<ElementRef<HTMLInputElement>>('field');

  protected readonly text = signal('');
  protected readonly focused = signal(false);
  protected readonly suggestions = signal<Product[]>([]);
  protected readonly valid = computed(() => isValidSearchTerm(this.text()));

  private readonly terms = new Subject<string>();

  constructor() {
    // The field follows the address, but only when the address's term
    // changes: re-reading the same term must not undo what is being typed.
    let taken: string | null = null;
    effect(() => {
      const term = this.search.searchTerm();
      if (term === taken) return;
      taken = term;
      untracked(() => this.text.set(term));
    });
    this.search
      .suggestionsFor$(this.terms)
      .pipe(takeUntilDestroyed())
      .subscribe((list) => this.suggestions.set(list));
  }

  protected typed(value: string): void {
    this.text.set(value);
    this.terms.next(value);
  }

  /** Runs the search as typed; a short or empty term is still a search. */
  submit(): void {
    this.field().nativeElement.blur();
    this.focused.set(false);
    void this.search.submit({
      searchTerm: this.text(),
      category: this.search.category(),
      fileTypes: this.search.fileTypes(),
    });
  }

  protected chooseCategory(code: string | null): void {
    void this.search.chooseCategory(
      code === null ? null : (DiscoverCategoriesByCode.get(code) ?? null),
      this.text(),
    );
  }

  protected applyFileTypes(ids: string[]): void {
    void this.search.applyFileTypes(ids, this.text());
  }

  protected clear(): void {
    this.typed('');
    this.field().nativeElement.focus();
    this.telemetry.searchClearClicked();
  }

  protected close(): void {
    this.text.set('');
    this.terms.next('');
    this.field().nativeElement.blur();
    this.focused.set(false);
    this.telemetry.searchCloseClicked();
    void this.search.close();
  }

  protected openSuggestion(product: Product): void {
    this.telemetry.suggestionClicked(
      { ...this.search.state(), searchTerm: this.text() },
      product.id,
    );
    this.focused.set(false);
    this.flyout.open(product);
  }
}
