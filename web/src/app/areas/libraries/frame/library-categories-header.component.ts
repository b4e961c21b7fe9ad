import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { PageHeaderComponent } from '../../../ui/page-header/page-header.component';
import { FileSizePipe } from '../../../ui/pipes/file-size.pipe';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { Library } from '../library.models';
import { LibrarySearchComponent } from '../search/library-search.component';
import { UploadButtonComponent } from '../upload/upload-button.component';
import { InviteButtonComponent } from './invite-button.component';

/** The header of a library page: its name and size, the search field, invite and upload. */
@Component({
  selector: 'library-categories-header',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    TranslatePipe,
    PageHeaderComponent,
    FileSizePipe,
    TooltipDirective,
    LibrarySearchComponent,
    UploadButtonComponent,
    InviteButtonComponent,
  ],
  template: `
    <app-page-header>
      <div page-header-title class="title">
        <h1
          class="name orvel-heading-s"
          data-test="library-name"
          [tooltip]="library().name"
          t-delay
          t-placement="bottom"
        >
          {{ library().name }}
        </h1>
        <p class="facts orvel-body-s text-light">
          @if (usedSpace() !== null) {
            <span data-test="library-used-space">{{ usedSpace() | fileSize }}</span>
            <span aria-hidden="true">·</span>
          }
          <span data-test="library-files">{{
            'x-files' | translate: { number: library().numberOfFiles ?? 0 }
          }}</span>
        </p>
      </div>
      <library-search page-header-navigation [libraryId]="library().id" />
      <div page-header-actions class="actions">
        <app-invite-button />
        <span data-tour-step="1" class="upload"><app-upload-button [library]="library()" /></span>
      </div>
    </app-page-header>
  `,
  styles: `
    :host {
      display: block;
    }
    .title {
      min-width: 0;
    }
    .name {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .facts {
      display: flex;
      gap: 0.375rem;
      white-space: nowrap;
    }
    library-search {
      flex: 1;
      min-width: 0;
      max-width: 45rem;
    }
    .actions,
    .upload {
      display: flex;
      align-items: center;
      gap: 0.5rem;
    }
  `,
})
export class LibraryCategoriesHeaderComponent {
  readonly library = input.required<Library>();

  /** Bytes used, when the service told them. */
  protected usedSpace(): number | null {
    const used = this.library().usedSpace;
    return typeof used === 'number' && Number.isFinite(used) && used >= 0 ? used : null;
  }
}
