import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { LibraryAvatarsComponent } from '../home/library-avatars.component';
import { LibraryCategory, LibraryUser } from '../library.models';

/** The category list of a library page, its members and the way to its settings. */
@Component({
  selector: 'library-categories-sidebar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, RouterLink, RouterLinkActive, TooltipDirective, LibraryAvatarsComponent],
  template: `
    <nav class="categories" data-tour-step="2">
      <a
        class="row"
        data-category="All"
        [routerLink]="['categories', 'All']"
        routerLinkActive="active"
        ariaCurrentWhenActive="page"
      >
        <span class="label">{{ 'all' | translate }}</span>
        <span class="count">{{ total() }}</span>
      </a>
      @for (category of categories(); track category.name) {
        <a
          class="row"
          [attr.data-category]="category.name"
          [routerLink]="['categories', category.name]"
          routerLinkActive="active"
          ariaCurrentWhenActive="page"
        >
          <span class="label" [tooltip]="category.name" t-delay t-placement="right">{{
            category.name
          }}</span>
          <span class="count">{{ category.numberOfFiles }}</span>
        </a>
      }
    </nav>
    <div class="bottom">
      <library-avatars [users]="users()" [stackImages]="true" />
      <a
        class="orvel-button secondary small settings"
        routerLink="settings"
        routerLinkActive="active"
        data-test="library-settings-link"
        >{{ 'settings' | translate }}</a
      >
    </div>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      gap: 1rem;
      width: 15rem;
      padding: 1rem 0.75rem;
      border-right: 1px solid var(--base-30);
      background: var(--base-00);
      overflow-y: auto;
    }
    .categories {
      display: flex;
      flex-direction: column;
      gap: 0.125rem;
    }
    .row {
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 0.5rem;
      padding: 0.5rem 0.75rem;
      border-radius: 0.5rem;
      color: var(--text-dark);
      font-size: 0.875rem;
      line-height: 1.25rem;
      text-decoration: none;
    }
    .row:hover {
      background: var(--base-10);
    }
    .row.active {
      background: var(--beige-40);
      font-weight: 600;
    }
    .label {
      min-width: 0;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .count {
      flex: none;
      color: var(--text-light);
    }
    .bottom {
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 0.5rem;
      margin-top: auto;
      padding: 0.75rem 0.25rem 0;
      border-top: 1px solid var(--base-30);
    }
    .settings {
      text-decoration: none;
    }
  `,
})
export class LibraryCategoriesSidebarComponent {
  readonly categories = input.required<LibraryCategory[]>();
  readonly users = input.required<LibraryUser[]>();
  /** The library's own count, when known: files without a category are in no category's. */
  readonly numberOfFiles = input<number | null | undefined>(null);

  protected readonly total = computed(() =>
    Math.max(
      this.categories().reduce((sum, c) => sum + c.numberOfFiles, 0),
      this.numberOfFiles() ?? 0,
    ),
  );
}
