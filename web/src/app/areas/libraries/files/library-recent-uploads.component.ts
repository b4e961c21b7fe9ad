import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { Library, LibraryFile } from '../library.models';
import { LibraryFileCardComponent } from './library-file-card.component';

/** The files uploaded last, above the whole library's list; the first card is the tour's first stop. */
@Component({
  selector: 'library-recent-uploads',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, LibraryFileCardComponent],
  template: `
    <h2 class="orvel-heading-s heading">
      {{ 'library.categories.recent-uploads.title' | translate }}
    </h2>
    <div class="cards" data-test="recent-uploads">
      @for (file of recentUploads(); track file.id; let first = $first) {
        <library-file-card
          showCategoryButton
          [attr.data-tour-step]="first ? '0' : null"
          [library]="library()"
          [file]="file"
          (deleted)="fileDeleted.emit($event)"
        />
      }
    </div>
  `,
  styles: `
    :host {
      display: block;
    }
    .heading {
      margin-bottom: 0.75rem;
    }
    .cards {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(11rem, 1fr));
      gap: 1rem;
    }
  `,
})
export class LibraryRecentUploadsComponent {
  readonly library = input<Library | null>(null);
  readonly recentUploads = input<readonly LibraryFile[]>([]);
  /** A card's file was deleted; carries its id. */
  readonly fileDeleted = output<string>();
}
