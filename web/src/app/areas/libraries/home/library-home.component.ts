import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  signal,
  viewChild,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { forkJoin } from 'rxjs';
import {
  InvitationsService,
  LibraryInvitation,
} from '../../../core/invitations/invitations.service';
import { EmptySearchResultComponent } from '../../../ui/empty/empty-search-result.component';
import { PageHeaderComponent } from '../../../ui/page-header/page-header.component';
import { SearchComponent } from '../../../ui/search/search.component';
import { LibrariesService } from '../libraries.service';
import { Library } from '../library.models';
import { Resolved } from '../library.resolvers';
import { LibraryCardComponent } from './library-card.component';
import { LibraryInvitationCardComponent } from './library-invitation-card.component';
import { LibraryLoadFailedComponent } from '../load-failed.component';

export type LibrariesHomeData = Resolved<{
  libraries: readonly Library[];
  invitations: readonly LibraryInvitation[];
}>;

/**
 * The libraries whose name contains `term` (ignoring case), by name A to Z
 * or Z to A. A blank term keeps them all.
 */
export function visibleLibraries(
  libraries: readonly Library[],
  term: string,
  ascending: boolean,
): Library[] {
  const wanted = term.trim().toLocaleLowerCase();
  const direction = ascending ? 1 : -1;
  return libraries
    .filter((l) => (l.name ?? '').toLocaleLowerCase().includes(wanted))
    .sort((a, b) => direction * (a.name ?? '').localeCompare(b.name ?? ''));
}

/**
 * The start page: the member's invitations above their libraries, which can
 * be searched by name and sorted. Both lists follow the app-wide state, so
 * accepting or declining an invitation shows at once. When the loads before
 * opening failed, the page offers to run them again.
 */
@Component({
  selector: 'library-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    TranslatePipe,
    PageHeaderComponent,
    SearchComponent,
    EmptySearchResultComponent,
    LibraryCardComponent,
    LibraryInvitationCardComponent,
  ],
  template: `
    <app-page-header>
      <h1 page-header-title class="orvel-heading-s">{{ 'sidebar.libraries' | translate }}</h1>
      <orvel-search
        page-header-navigation
        data-test="library-home-search"
        [placeholder]="'library.home.search' | translate"
        (searchOutput)="term.set($event ?? '')"
      />
    </app-page-header>

    <div class="content">
      @if (failed()) {
        <library-load-failed
          data-test="library-home-error"
          [retrying]="retrying()"
          (retry)="retry()"
        />
      } @else {
        @if (invitations().length > 0) {
          <section class="invitations">
            @for (invitation of invitations(); track invitation.id) {
              <library-invitation-card [invitation]="invitation" />
            }
          </section>
        }

        <div class="toolbar">
          <button
            type="button"
            class="orvel-button tertiary small sort"
            data-test="sort-name"
            [attr.aria-pressed]="!ascending()"
            (click)="ascending.set(!ascending())"
          >
            {{ 'library.home.sort.name' | translate }}
            <i class="iconoir-arrow-down" [class.turned]="!ascending()" aria-hidden="true"></i>
          </button>
        </div>

        @if (shown().length > 0) {
          <div class="grid">
            @for (library of shown(); track library.id) {
              <library-card [library]="library" />
            }
          </div>
        } @else if (term().trim() !== '') {
          <empty-search-result [searchTerm]="term()" (ctaClicked)="clearSearch()" />
        } @else {
          <p class="no-libraries orvel-body-m text-light">
            {{ 'library.home.empty.description' | translate }}
          </p>
        }
      }
    </div>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    app-page-header {
      flex: none;
    }
    orvel-search {
      flex: 1;
      max-width: 30rem;
    }
    .content {
      flex: 1;
      min-height: 0;
      overflow-y: auto;
      padding: 1.5rem 2rem 2rem;
    }
    .invitations {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
      margin-bottom: 1.5rem;
    }
    .toolbar {
      display: flex;
      justify-content: flex-end;
      margin-bottom: 0.75rem;
    }
    .sort i {
      transition: transform 0.2s;
    }
    .sort i.turned {
      transform: rotate(180deg);
    }
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(16rem, 1fr));
      gap: 1.5rem 1rem;
    }
    .no-libraries {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 1rem;
      padding: 3rem 1rem;
      text-align: center;
    }
  `,
})
export class LibraryHomeComponent {
  readonly data = input<LibrariesHomeData>();

  private readonly libraries = inject(LibrariesService);
  private readonly invitationsService = inject(InvitationsService);
  private readonly search = viewChild(SearchComponent);

  protected readonly invitations = this.invitationsService.invitations;
  protected readonly term = signal('');
  protected readonly ascending = signal(true);
  protected readonly shown = computed(() =>
    visibleLibraries(this.libraries.libraries(), this.term(), this.ascending()),
  );

  /** Whether the loads before opening failed; a successful retry clears it. */
  protected readonly failed = linkedSignal(() => this.data()?.ok === false);
  protected readonly retrying = signal(false);

  protected retry(): void {
    if (this.retrying()) return;
    this.retrying.set(true);
    forkJoin([this.libraries.getLibraries$(), this.invitationsService.getInvitations$()]).subscribe(
      ([list]) => {
        this.retrying.set(false);
        this.failed.set(list === null);
      },
    );
  }

  protected clearSearch(): void {
    this.search()?.clear();
  }
}
