import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { toObservable, toSignal } from '@angular/core/rxjs-interop';
import { RouterLink } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { catchError, distinctUntilChanged, map, of, switchMap } from 'rxjs';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { LibrariesService } from '../libraries.service';
import { LibraryUserApiService } from '../library-api.service';
import { fullName } from '../library-people';
import { Library, LibraryUser } from '../library.models';
import { StorageIndicatorComponent } from '../storage/storage-indicator.component';
import { LibraryAvatarsComponent } from './library-avatars.component';
import { UploadIllustrationComponent } from './upload-illustration.component';

/** Pictures shown on a card. */
const CARD_IMAGES = 4;

/**
 * One library of the start page, a link to its page: its newest pictures,
 * name, description, owner and size, the members, the storage of the
 * member's own library and a dot while it holds files not looked at yet.
 */
@Component({
  selector: 'library-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    RouterLink,
    TranslatePipe,
    TooltipDirective,
    LibraryAvatarsComponent,
    StorageIndicatorComponent,
    UploadIllustrationComponent,
  ],
  host: { '[attr.data-library-id]': 'library().id' },
  template: `
    <a class="link" [routerLink]="['/app/libraries', library().id]">
      <span class="pictures" [class.empty]="images().length === 0">
        @for (image of images(); track $index) {
          <img [src]="image" alt="" loading="lazy" />
        } @empty {
          <upload-illustration />
          <span class="empty-text orvel-body-s" data-test="library-empty">
            {{ 'library.library-card.empty' | translate }}
          </span>
        }
      </span>
      <span
        class="name orvel-body-m font-semibold"
        data-test="library-card-name"
        [tooltip]="library().name"
        t-delay
      >
        {{ library().name }}
      </span>
    </a>
    @if (library().description) {
      <p class="description orvel-body-s text-light" [tooltip]="library().description" t-delay>
        {{ library().description }}
      </p>
    }
    <p class="owner orvel-notation-s text-light">
      {{ 'library.description' | translate: descriptionParams() }}
    </p>
    <div class="foot">
      <library-avatars [users]="users()" stackImages />
      @if (owned()) {
        <storage-indicator mobile />
      }
    </div>
    @if (hasNewFile()) {
      <span class="new-file-dot" data-test="new-file-dot" aria-hidden="true"></span>
    }
  `,
  styles: `
    :host {
      position: relative;
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      min-width: 0;
      padding: 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
      background: var(--base-00);
      transition: box-shadow 0.15s;
    }
    :host:hover {
      box-shadow: var(--shadow-m);
    }
    .link {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
      min-width: 0;
      color: inherit;
      text-decoration: none;
    }
    /* The whole card leads to the library; the members and the storage stay usable above it. */
    .link::after {
      content: '';
      position: absolute;
      inset: 0;
      border-radius: inherit;
    }
    .link:focus-visible {
      outline: none;
    }
    .link:focus-visible::after {
      box-shadow: var(--focus-ring);
    }
    .pictures {
      display: grid;
      grid-template-columns: repeat(2, 1fr);
      gap: 0.25rem;
      aspect-ratio: 2 / 1;
      overflow: hidden;
      border-radius: 0.5rem;
      background: var(--beige-40);
    }
    .pictures img {
      width: 100%;
      height: 100%;
      min-height: 0;
      object-fit: cover;
      background: var(--base-00);
    }
    .pictures.empty {
      display: flex;
      flex-direction: column;
      align-items: center;
      justify-content: center;
      gap: 0.25rem;
      padding: 0.5rem;
    }
    .pictures.empty upload-illustration {
      width: 55%;
      border-radius: 0.5rem;
      overflow: hidden;
    }
    .empty-text {
      text-align: center;
      color: var(--text-dark);
    }
    .name,
    .description {
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
    .description,
    .owner {
      margin: 0;
    }
    .foot {
      position: relative;
      z-index: 1;
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 0.5rem;
      min-height: 2.5rem;
      /* Cards of a row share their height: the members line up at the bottom. */
      margin-top: auto;
      padding-top: 0.5rem;
      align-self: stretch;
    }
    .foot > * {
      pointer-events: auto;
    }
    .new-file-dot {
      position: absolute;
      top: 0.25rem;
      right: 0.25rem;
      width: 0.75rem;
      height: 0.75rem;
      border: 2px solid var(--base-00);
      border-radius: 50%;
      background: var(--CTA-100);
    }
  `,
})
export class LibraryCardComponent {
  readonly library = input.required<Library>();

  private readonly libraries = inject(LibrariesService);
  private readonly userApi = inject(LibraryUserApiService);

  protected readonly images = computed(() =>
    (this.library().images ?? [])
      .filter((i) => typeof i === 'string' && i !== '')
      .slice(0, CARD_IMAGES),
  );
  protected readonly descriptionParams = computed(() => ({
    name: fullName(this.library().owner ?? {}),
    numberOfFiles: this.library().numberOfFiles ?? 0,
  }));
  /** The storage shown is the member's own library's, so only its card carries it. */
  protected readonly owned = computed(
    () => this.libraries.getMyLibrary()?.id === this.library().id,
  );
  protected readonly hasNewFile = computed(() =>
    this.libraries.librariesWithNewFile().includes(this.library().id),
  );

  /** The members, fetched per card; a failed fetch (its toast shown) leaves no avatars. */
  protected readonly users = toSignal(
    toObservable(computed(() => this.library().id)).pipe(
      distinctUntilChanged(),
      switchMap((id) => this.userApi.getUsers(id).pipe(catchError(() => of<LibraryUser[]>([])))),
      map((users): readonly LibraryUser[] => users),
    ),
    { initialValue: [] as readonly LibraryUser[] },
  );
}
