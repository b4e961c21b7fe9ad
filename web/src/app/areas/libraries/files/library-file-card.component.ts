import { UpperCasePipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  forwardRef,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { RouterLink } from '@angular/router';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { MenuComponent, MenuItem } from '../../../ui/menu/menu.component';
import { MiddleTruncateComponent } from '../../../ui/middle-truncate/middle-truncate.component';
import { FileSizePipe } from '../../../ui/pipes/file-size.pipe';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { LibraryFileDetailsComponent } from '../details/library-file-details.component';
import { Library, LibraryFile, hasPermission } from '../library.models';
import { LibraryFileClickedEvent, LibraryFileSearchFileClickedEvent } from '../library-telemetry';
import { LibraryFileDeleteModalComponent } from './library-file-delete-modal.component';

export const NO_THUMBNAIL = 'assets/icons/icon-32-image.svg';

/** A size the service sent that cannot be a count of bytes is left out rather than shown wrong. */
const shownSize = (size: number): number | null =>
  Number.isFinite(size) && size >= 0 ? size : null;

/**
 * One file of a library: its picture, name, kind and size. A click opens its
 * details; the menu offers the details and, with the permission, deleting it.
 * In `static` form (inside the delete dialog) it is a picture only.
 */
@Component({
  selector: 'library-file-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    RouterLink,
    UpperCasePipe,
    FileSizePipe,
    MenuComponent,
    MiddleTruncateComponent,
    TooltipDirective,
    LibraryFileDetailsComponent,
    forwardRef(() => LibraryFileDeleteModalComponent),
  ],
  host: {
    '[attr.data-file-id]': 'file().id',
    '[class.static]': 'static()',
  },
  template: `
    <div
      class="card"
      [attr.role]="static() ? null : 'button'"
      [attr.tabindex]="static() ? null : 0"
      (click)="open()"
      (keydown.enter)="onEnter($event)"
    >
      <div class="picture">
        <img
          class="thumbnail"
          [class.placeholder]="!thumbnail()"
          [src]="thumbnail() ?? noThumbnail"
          alt=""
          (error)="thumbnailFailed.set(true)"
        />
        @if (file().brand?.logoUrl; as logo) {
          <img
            class="brand"
            [src]="logo"
            alt=""
            [tooltip]="file().brand?.name ?? null"
            [t-disabled]="!file().brand?.name"
          />
        }
        @if (!static()) {
          <span class="menu" (click)="$event.stopPropagation()">
            <app-menu [items]="menuItems()" />
          </span>
        }
      </div>
      <div class="info">
        @if (categoryLink(); as link) {
          <a
            class="category orvel-notation-s"
            data-test="category-link"
            [routerLink]="link"
            [tooltip]="file().category"
            t-delay
            (click)="$event.stopPropagation()"
            >{{ file().category }}</a
          >
        }
        <app-middle-truncate class="name orvel-body-m" [text]="file().nameWithoutExtension" />
        <div class="meta orvel-body-s text-light">
          @if (file().extension) {
            <span class="extension">{{ file().extension | uppercase }}</span>
            <span class="dot" aria-hidden="true">·</span>
          }
          <span class="size">{{ size() | fileSize }}</span>
          @if (file().revitVersion) {
            <span class="orvel-badge revit" data-test="revit-badge"
              >Revit {{ file().revitVersion }}</span
            >
          }
        </div>
      </div>
    </div>
    @if (detailsOpen()) {
      <library-file-details
        [libraryId]="library()?.id ?? ''"
        [file]="file()"
        (onClose)="detailsOpen.set(false)"
      />
    }
    @if (deleting()) {
      <library-file-delete-modal
        [library]="library()"
        [file]="file()"
        (deleted)="deleted.emit(file().id)"
        (onClose)="deleting.set(false)"
      />
    }
  `,
  styles: `
    :host {
      display: block;
      min-width: 0;
    }
    .card {
      display: flex;
      flex-direction: column;
      height: 100%;
      border: 1px solid var(--base-30);
      border-radius: 0.5rem;
      background: var(--base-00, #fff);
      cursor: pointer;
    }
    :host(.static) .card {
      cursor: default;
    }
    .card:focus-visible {
      outline: 2px solid var(--blue-50, #3b6df5);
    }
    .picture {
      position: relative;
      display: grid;
      place-items: center;
      aspect-ratio: 4 / 3;
      border-radius: 0.5rem 0.5rem 0 0;
      background: var(--base-10, #f6f6f4);
    }
    /*
     * Sized against the picture's box, not its height from the aspect
     * ratio: a percentage height there sends WebKit through each card's
     * layout again, for every card of the list.
     */
    .thumbnail {
      position: absolute;
      inset: 0;
      width: 100%;
      height: 100%;
      object-fit: contain;
      border-radius: inherit;
    }
    .thumbnail.placeholder {
      width: 2rem;
      height: 2rem;
      margin: auto;
    }
    .brand {
      position: absolute;
      left: 0.5rem;
      bottom: 0.5rem;
      height: 1.25rem;
      max-width: 3rem;
      object-fit: contain;
    }
    .menu {
      position: absolute;
      top: 0.25rem;
      right: 0.25rem;
    }
    .info {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      padding: 0.5rem 0.75rem 0.75rem;
      min-width: 0;
    }
    .category {
      align-self: flex-start;
      max-width: 100%;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
      padding: 0 0.375rem;
      border-radius: 0.25rem;
      background: var(--base-20);
      color: inherit;
      text-decoration: none;
    }
    .meta {
      display: flex;
      flex-wrap: wrap;
      align-items: center;
      gap: 0.25rem;
    }
    .revit {
      margin-left: auto;
    }
  `,
})
export class LibraryFileCardComponent {
  readonly library = input<Library | null>(null);
  readonly file = input.required<LibraryFile>();
  readonly static = input(false, { transform: booleanAttribute });
  /** Set on the cards of a search result: opening one is reported with it. */
  readonly searchId = input<string | null | undefined>(null);
  readonly showCategoryButton = input(false, { transform: booleanAttribute });
  /** The file was deleted; carries its id. */
  readonly deleted = output<string>();

  private readonly telemetry = inject(TelemetryService);

  protected readonly noThumbnail = NO_THUMBNAIL;
  protected readonly thumbnailFailed = signal(false);
  protected readonly detailsOpen = signal(false);
  protected readonly deleting = signal(false);

  protected readonly thumbnail = computed(() =>
    this.thumbnailFailed() ? null : this.file().thumbnailUrl || null,
  );
  protected readonly size = computed(() => shownSize(this.file().size));

  protected readonly categoryLink = computed(() => {
    const { category } = this.file();
    const libraryId = this.library()?.id;
    if (!category || !libraryId || !this.showCategoryButton() || this.static()) return null;
    return ['/app/libraries', libraryId, 'categories', category];
  });

  protected readonly menuItems = computed<MenuItem[]>(() => {
    const items: MenuItem[] = [
      {
        text: 'view-file',
        iconClass: 'iconoir-eye',
        testId: 'view-file',
        action: () => this.showDetails(),
      },
    ];
    if (hasPermission(this.library(), 'revitfamily.delete')) {
      items.push({
        text: 'delete',
        iconClass: 'iconoir-trash',
        testId: 'delete',
        action: () => this.deleting.set(true),
      });
    }
    return items;
  });

  protected open(): void {
    if (this.static() || this.detailsOpen()) return;
    const file = this.file();
    const libraryId = this.library()?.id ?? '';
    this.telemetry.send(new LibraryFileClickedEvent(libraryId, file.id, file.extension));
    const searchId = this.searchId();
    if (searchId) {
      this.telemetry.send(new LibraryFileSearchFileClickedEvent(libraryId, searchId, file.id));
    }
    this.showDetails();
  }

  /** Enter on the card itself; Enter on a control inside it (the menu, the category link) is theirs. */
  protected onEnter(event: Event): void {
    if (event.target === event.currentTarget) this.open();
  }

  private showDetails(): void {
    this.detailsOpen.set(true);
  }
}
