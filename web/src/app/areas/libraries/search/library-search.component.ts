import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { Subject, of } from 'rxjs';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { uuidV4 } from '../../../core/uuid';
import { DetectClickOutsideDirective } from '../../../ui/click-outside/detect-click-outside.directive';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { LibraryFileDetailsComponent } from '../details/library-file-details.component';
import { LibraryCategoryService } from '../library-category.service';
import { LibraryFileApiService } from '../library-file-api.service';
import { LibraryFile } from '../library.models';
import { SuggestionQuery, Suggestions, suggestionsFor$ } from '../library-suggestions';
import {
  MAX_SEARCH_TERM,
  canSubmitSearch,
  hasForbiddenCharacter,
  isValidSearchTerm,
} from '../search-term';
import {
  LibraryFileSearchClearClickedEvent,
  LibraryFileSearchCloseClickedEvent,
  LibraryFileSearchSuggestionsClickedEvent,
} from '../library-telemetry';
import { SuggestionsComponent } from './suggestions.component';

/** The address of a library's page. */
export const libraryPage = (libraryId: string, ...rest: string[]) => [
  '/app/libraries',
  libraryId,
  ...rest,
];

/**
 * The search field of a library's header. While the term is valid and the
 * field has the focus it shows suggestions (asked for after a pause in
 * typing, the newest question winning); Enter opens the results page. On a
 * category page the search starts within that category; another library or
 * category starts over with an empty field.
 */
@Component({
  selector: 'library-search',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    DetectClickOutsideDirective,
    TooltipDirective,
    SuggestionsComponent,
    LibraryFileDetailsComponent,
  ],
  template: `
    <div
      class="search"
      [class.focused]="focused()"
      DetectClickOutside
      (clickOutside)="focused.set(false)"
    >
      <form
        class="field"
        role="search"
        [class.invalid]="forbidden()"
        [tooltip]="'library-search.invalid-pattern-tooltip' | translate"
        [t-show]="forbidden()"
        t-placement="bottom"
        (submit)="$event.preventDefault(); search()"
      >
        <i class="iconoir-search" aria-hidden="true"></i>
        <input
          #field
          type="text"
          autocomplete="off"
          data-test="library-search-input"
          [attr.maxlength]="maxLength"
          [attr.aria-invalid]="forbidden()"
          [placeholder]="'library-search.placeholder.big' | translate"
          [value]="text()"
          (input)="typed($any($event.target).value)"
          (focus)="focused.set(true)"
          (click)="focused.set(true)"
        />
        @if (focused() && text() !== '') {
          <button
            type="button"
            class="orvel-button text small clear"
            data-test="library-search-clear"
            (click)="clear()"
          >
            {{ 'library-search.clear-button' | translate }}
          </button>
        }
        @if (focused() || text() !== '') {
          <button
            type="button"
            class="icon-button"
            data-test="library-search-close"
            [tooltip]="'library-search.close-button-tooltip' | translate"
            t-placement="bottom"
            [attr.aria-label]="'library-search.close-button-tooltip' | translate"
            (click)="close()"
          >
            <i class="iconoir-xmark" aria-hidden="true"></i>
          </button>
        }
      </form>

      @if (panelOpen()) {
        <app-suggestions
          class="panel orvel-shadow-l"
          [searchTerm]="text()"
          [suggestions]="suggestions()!.files"
          [searchInput]="field"
          [category]="categories.currentCategory()"
          [isCategory]="categorySearch()"
          (useCategory)="switchCategory($event)"
          (suggestionClicked)="openSuggestion($event)"
          (search)="search()"
        />
      }
    </div>
    @if (openFile(); as file) {
      <library-file-details [libraryId]="id()" [file]="file" (onClose)="openFile.set(null)" />
    }
  `,
  styles: `
    :host {
      display: block;
      width: 100%;
      max-width: 40rem;
    }
    .search {
      position: relative;
    }
    .field {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      height: 2.5rem;
      padding: 0 0.5rem 0 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
      background: var(--base-20);
      color: var(--base-80);
    }
    .focused .field {
      border-color: var(--base-60);
      background: var(--base-00);
    }
    .field.invalid,
    .focused .field.invalid {
      border-color: var(--error-100);
    }
    input {
      flex: 1;
      min-width: 0;
      border: 0;
      outline: 0;
      background: transparent;
      color: var(--text-dark);
      font: inherit;
      font-size: 0.875rem;
    }
    input::placeholder {
      color: var(--base-60);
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
    .panel {
      position: absolute;
      top: calc(100% + 0.25rem);
      left: 0;
      right: 0;
      z-index: 60;
    }
  `,
})
export class LibrarySearchComponent {
  readonly libraryId = input<string | null | undefined>(null);

  protected readonly id = computed(() => this.libraryId() ?? '');

  protected readonly categories = inject(LibraryCategoryService);
  private readonly api = inject(LibraryFileApiService);
  private readonly router = inject(Router);
  private readonly telemetry = inject(TelemetryService);
  private readonly field = viewChild.required<ElementRef<HTMLInputElement>>('field');

  protected readonly maxLength = MAX_SEARCH_TERM;
  protected readonly text = signal('');
  readonly focused = signal(false);
  /** Search within the current category rather than the whole library. */
  readonly categorySearch = signal(false);
  /** The answer shown, for the question it answers; null while there is none to show. */
  private readonly answer = signal<Suggestions | null>(null);
  protected readonly suggestions = this.answer.asReadonly();
  protected readonly openFile = signal<LibraryFile | null>(null);

  protected readonly forbidden = computed(() => hasForbiddenCharacter(this.text()));
  /** The category searched in; null: the whole library. */
  private readonly searchCategory = computed(() =>
    this.categorySearch() ? this.categories.currentCategory() : null,
  );
  protected readonly panelOpen = computed(
    () => this.focused() && isValidSearchTerm(this.text()) && this.answer() !== null,
  );

  private readonly questions = new Subject<SuggestionQuery>();

  constructor() {
    suggestionsFor$(this.questions, (q) =>
      q.libraryId ? this.api.getFilesSuggestions(q.libraryId, q.term, q.category) : of([]),
    )
      .pipe(takeUntilDestroyed())
      .subscribe((s) => this.answer.set(isValidSearchTerm(s.query.term) ? s : null));

    // Another library or category starts over: an empty field, searching
    // within the category when there is one.
    effect(() => {
      this.libraryId();
      const category = this.categories.currentCategory();
      untracked(() => {
        this.categorySearch.set(category !== null);
        this.text.set('');
        this.ask();
      });
    });

    inject(KeyboardShortcutService)
      .ctrlF$()
      .pipe(takeUntilDestroyed())
      .subscribe(() => {
        this.field().nativeElement.focus();
        this.focused.set(true);
      });
  }

  protected typed(value: string): void {
    this.text.set(value);
    this.ask();
  }

  /** Opens the results page for the term, unless it cannot be searched for. */
  search(): void {
    const term = this.text();
    if (!canSubmitSearch(term) || !this.id()) return;
    this.leaveField();
    const category = this.categories.currentCategory();
    void this.router.navigate(libraryPage(this.id(), 'search'), {
      queryParams: {
        query: term,
        category,
        isCategorySearch: this.categorySearch() && category !== null,
        searchId: uuidV4(),
      },
    });
  }

  protected switchCategory(inCategory: boolean): void {
    this.categorySearch.set(inCategory);
    this.ask();
  }

  protected clear(): void {
    const term = this.text();
    this.typed('');
    this.field().nativeElement.focus();
    this.telemetry.send(new LibraryFileSearchClearClickedEvent(this.id(), term));
  }

  /** Back to the category page (or "All"), with an empty field. */
  protected close(): void {
    const term = this.text();
    this.leaveField();
    void this.router
      .navigate(libraryPage(this.id(), 'categories', this.categories.currentCategory() ?? 'All'))
      .finally(() => this.typed(''));
    this.telemetry.send(new LibraryFileSearchCloseClickedEvent(this.id(), term));
  }

  protected openSuggestion(file: LibraryFile): void {
    const shown = this.answer();
    this.telemetry.send(
      new LibraryFileSearchSuggestionsClickedEvent(
        this.id(),
        this.text(),
        shown?.query.category ?? null,
        file.id,
        shown?.files.length ?? 0,
      ),
    );
    this.leaveField();
    this.openFile.set(file);
  }

  private leaveField(): void {
    this.field().nativeElement.blur();
    this.focused.set(false);
  }

  private ask(): void {
    this.questions.next({
      libraryId: this.id(),
      term: this.text(),
      category: this.searchCategory(),
    });
  }
}
