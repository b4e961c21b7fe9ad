import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { FiletypeIconComponent } from '../../../ui/filetype-icon/filetype-icon.component';
import { MiddleTruncateComponent } from '../../../ui/middle-truncate/middle-truncate.component';
import { FileSizePipe } from '../../../ui/pipes/file-size.pipe';
import { LibraryFile } from '../library.models';
import { LibrarySearchCategoryToggleComponent } from './library-search-category-toggle.component';

/**
 * The panel under the library search field: where to search (on a category
 * page), the suggested files, and a bar that runs the full search.
 */
@Component({
  selector: 'app-suggestions',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    FileSizePipe,
    FiletypeIconComponent,
    MiddleTruncateComponent,
    LibrarySearchCategoryToggleComponent,
  ],
  template: `
    @if (category(); as category) {
      <div class="bar top">
        <span class="orvel-notation-s text-light">
          {{ 'library-search.suggestions.suggestions-bar.title-top' | translate }}
        </span>
        <library-search-category-toggle
          [category]="category"
          [isCategory]="isCategory()"
          (useCategory)="switchCategory($event)"
        />
      </div>
    }
    <div class="list" data-test="suggestions">
      <span class="orvel-notation-s text-light title">
        {{ 'library-search.suggestions.results-title' | translate }}
      </span>
      @for (file of suggestions(); track file.id) {
        <button
          type="button"
          class="suggestion"
          data-test="suggestion"
          [attr.data-file-id]="file.id"
          (click)="suggestionClicked.emit(file)"
        >
          @if (file.thumbnailUrl && !brokenPictures().has(file.id)) {
            <img
              class="picture"
              [src]="file.thumbnailUrl"
              alt=""
              (error)="pictureFailed(file.id)"
            />
          } @else {
            <app-filetype-icon class="picture" [extension]="file.extension" />
          }
          <span class="text">
            <app-middle-truncate class="name" [text]="file.name" />
            <span class="facts orvel-body-s text-light">
              <span>{{ file.size | fileSize }}</span>
              @if (file.category) {
                <span class="fact">{{ file.category }}</span>
              }
              @if (file.revitVersion) {
                <span class="fact">Revit {{ file.revitVersion }}</span>
              }
            </span>
          </span>
        </button>
      } @empty {
        <p class="orvel-body-m text-light none" data-test="no-suggestions">
          {{ 'library-search.suggestions.no-results' | translate }}
        </p>
      }
    </div>
    <div class="bar bottom">
      <span class="orvel-notation-s text-light">
        {{ 'library-search.suggestions.suggestions-bar.title-bottom' | translate }}
      </span>
      <span class="term">{{ searchTerm() }}</span>
      <button
        type="button"
        class="orvel-button secondary small"
        data-test="search-enter"
        (click)="search.emit()"
      >
        {{ 'library-search.suggestions.suggestions-bar.enter' | translate }}
      </button>
    </div>
  `,
  styles: `
    :host {
      display: block;
      padding: 0.5rem 0;
      border-radius: 0.5rem;
      background: var(--base-00);
    }
    .bar {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      padding: 0.25rem 1rem;
    }
    .bar.top {
      padding-bottom: 0.5rem;
      border-bottom: 1px solid var(--base-30);
    }
    .bar.bottom {
      margin-top: 0.25rem;
      padding-top: 0.5rem;
      border-top: 1px solid var(--base-30);
    }
    .list {
      display: flex;
      flex-direction: column;
      padding: 0.25rem 0;
    }
    .title {
      padding: 0.25rem 1rem;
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
      outline: none;
      background: var(--base-20);
    }
    .picture {
      flex: none;
      width: 2.5rem;
      height: 2.5rem;
      border-radius: 0.25rem;
      background: var(--base-20);
      object-fit: contain;
    }
    .text {
      flex: 1;
      min-width: 0;
      display: flex;
      flex-direction: column;
    }
    .facts {
      display: flex;
      gap: 0.375rem;
      min-width: 0;
      white-space: nowrap;
      overflow: hidden;
    }
    .fact {
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .fact::before {
      content: '·';
      margin-right: 0.375rem;
    }
    .none {
      padding: 0.5rem 1rem;
    }
    .term {
      flex: 1;
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
      font-weight: 600;
    }
  `,
})
export class SuggestionsComponent {
  readonly searchTerm = input.required<string>();
  readonly suggestions = input.required<readonly LibraryFile[]>();
  /** The field the panel belongs to: the focus goes back to it after a switch. */
  readonly searchInput = input<HTMLInputElement | null>(null);
  readonly isCategory = input(false, { transform: booleanAttribute });
  /** The category that may be searched in; null offers no switch. */
  readonly category = input<string | null>(null);

  readonly search = output<void>();
  readonly suggestionClicked = output<LibraryFile>();
  readonly useCategory = output<boolean>();

  /** Pictures that would not load show the file-type icon instead. */
  protected readonly brokenPictures = signal<ReadonlySet<string>>(new Set());

  protected pictureFailed(fileId: string): void {
    this.brokenPictures.update((ids) => new Set(ids).add(fileId));
  }

  protected switchCategory(inCategory: boolean): void {
    this.useCategory.emit(inCategory);
    this.searchInput()?.focus();
  }
}
