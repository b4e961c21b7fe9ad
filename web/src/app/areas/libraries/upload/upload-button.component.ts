import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  booleanAttribute,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { EMPTY, switchMap } from 'rxjs';
import { TranslatePipe } from '@ngx-translate/core';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { DetectClickOutsideDirective } from '../../../ui/click-outside/detect-click-outside.directive';
import { KeyboardShortcutService } from '../../../ui/keyboard/keyboard-shortcut.service';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { Library, hasPermission } from '../library.models';
import { LibraryNavbarUploadClickedEvent } from '../library-upload-telemetry';
import { JobsRegistry } from './jobs-registry.service';
import { UploadFileCollector } from './upload-collector';
import { UploadCollection } from './upload.models';
import { UploadService } from './upload.service';

export interface UploadButtonState {
  disabled: boolean;
  /** Why the button is disabled (a translation key); null when it is not, or without a library. */
  tooltip: string | null;
}

/**
 * Whether the member can upload to `library` now, and if not why. The first
 * reason that holds is the one told: a member without the right learns that
 * before learning that Revit is missing.
 */
export function uploadButtonState(
  library: Pick<Library, 'permissions' | 'hasAvailableSpace'> | null | undefined,
  jobRunning: boolean,
  revitConnected: boolean,
): UploadButtonState {
  if (!library) return { disabled: true, tooltip: null };
  if (!hasPermission(library, 'upload'))
    return { disabled: true, tooltip: 'navbar.upload.no-permissions' };
  if (library.hasAvailableSpace === false)
    return { disabled: true, tooltip: 'navbar.upload.no-available-space' };
  if (jobRunning) return { disabled: true, tooltip: 'navbar.upload.busy' };
  if (!revitConnected) return { disabled: true, tooltip: 'navbar.upload.no-revit' };
  return { disabled: false, tooltip: null };
}

/** Only a drag that carries files from outside the page is a drop of files. */
function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

/**
 * Adds files to a library: picked files, a picked folder, or (with
 * `fileDropEnabled`) files and folders dropped anywhere on the page. What is
 * picked or dropped is collected (the allowed kinds kept, the rest listed as
 * skipped) and handed to the upload service, which makes the library's job.
 */
@Component({
  selector: 'app-upload-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, TooltipDirective, DetectClickOutsideDirective],
  template: `
    <!-- A disabled button takes no hover: the tooltip sits on a wrapper. -->
    <span
      class="wrap"
      DetectClickOutside
      (clickOutside)="menuOpen.set(false)"
      [tooltip]="state().tooltip ? (state().tooltip! | translate) : null"
      t-placement="bottom"
    >
      <button
        type="button"
        class="orvel-button primary small trigger"
        data-test="upload-button"
        aria-haspopup="menu"
        [attr.aria-expanded]="menuOpen()"
        [disabled]="state().disabled"
        (click)="menuOpen.set(!menuOpen())"
      >
        <i class="iconoir-upload" aria-hidden="true"></i>
        {{ 'upload' | translate }}
        <i
          [class]="icon() === 'chevron' ? 'iconoir-nav-arrow-down' : 'iconoir-plus'"
          aria-hidden="true"
        ></i>
      </button>
      @if (menuOpen() && !state().disabled) {
        <div class="menu orvel-global-menu orvel-shadow-l" role="menu">
          <button
            type="button"
            class="item"
            role="menuitem"
            data-test="upload-files"
            (click)="pick('file')"
          >
            <i class="iconoir-page" aria-hidden="true"></i>
            {{ 'navbar.upload.file' | translate }}
          </button>
          <button
            type="button"
            class="item"
            role="menuitem"
            data-test="upload-folder"
            (click)="pick('folder')"
          >
            <i class="iconoir-folder" aria-hidden="true"></i>
            {{ 'navbar.upload.folder' | translate }}
          </button>
        </div>
      }
    </span>
    <input
      #filePicker
      type="file"
      multiple
      hidden
      data-test="upload-file-picker"
      (change)="picked($event)"
    />
    <input
      #folderPicker
      type="file"
      multiple
      webkitdirectory
      hidden
      data-test="upload-folder-picker"
      (change)="picked($event)"
    />
    @if (dropZone(); as zone) {
      <div
        class="drop-zone"
        data-test="upload-drop-zone"
        [class.refused]="zone.disabled"
        (dragleave)="leave($event)"
        (dragend)="dropZone.set(null)"
        (drop)="drop($event)"
      >
        <div class="drop-text orvel-heading-s">
          <i
            [class]="zone.disabled ? 'iconoir-prohibition' : 'iconoir-upload'"
            aria-hidden="true"
          ></i>
          {{ zone.text | translate }}
        </div>
      </div>
    }
  `,
  styles: `
    :host,
    .wrap {
      position: relative;
      display: inline-flex;
    }
    .trigger {
      display: inline-flex;
      align-items: center;
      gap: 0.375rem;
    }
    .menu {
      position: absolute;
      top: calc(100% + 0.25rem);
      right: 0;
      z-index: 50;
      min-width: 12rem;
    }
    .item {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      width: 100%;
      white-space: nowrap;
    }
    .drop-zone {
      position: fixed;
      inset: 0;
      z-index: 1000;
      display: flex;
      padding: 0.5rem;
      background: rgb(255 255 255 / 0.88);
    }
    /* The zone's content takes no pointer: the drag never leaves the zone for it. */
    .drop-text {
      flex: 1;
      display: flex;
      align-items: center;
      justify-content: center;
      gap: 0.5rem;
      border: 2px dashed var(--CTA-100);
      border-radius: 0.75rem;
      color: var(--CTA-120);
      pointer-events: none;
    }
    .refused .drop-text {
      border-color: var(--base-60);
      color: var(--text-light);
    }
  `,
})
export class UploadButtonComponent {
  readonly library = input<Library | null | undefined>(null);
  /** The small icon after the label: "chevron" in the start banner. */
  readonly icon = input<'plus' | 'chevron'>('plus');
  /** Whether drops anywhere on the page come here; one button per page should take them. */
  readonly fileDropEnabled = input(true, { transform: booleanAttribute });

  private readonly registry = inject(JobsRegistry);
  private readonly revit = inject(RevitConnectionService);
  private readonly collector = inject(UploadFileCollector);
  private readonly uploads = inject(UploadService);
  private readonly telemetry = inject(TelemetryService);
  private readonly filePicker = viewChild.required<ElementRef<HTMLInputElement>>('filePicker');
  private readonly folderPicker = viewChild.required<ElementRef<HTMLInputElement>>('folderPicker');

  protected readonly state = computed(() => {
    const library = this.library();
    return uploadButtonState(
      library,
      library ? this.registry.hasActiveJob(library.id) : false,
      this.revit.instances().length > 0,
    );
  });
  protected readonly menuOpen = signal(false);
  /** Shown while files are dragged over the page; says whether a drop would be taken. */
  protected readonly dropZone = signal<{ disabled: boolean; text: string } | null>(null);

  constructor() {
    // A menu opened before the button went disabled must not act afterwards.
    effect(() => {
      if (this.state().disabled) untracked(() => this.menuOpen.set(false));
    });
    // Escape is taken from whatever is below only while the menu is open.
    const keys = inject(KeyboardShortcutService);
    toObservable(this.menuOpen)
      .pipe(
        switchMap((open) => (open ? keys.escape$() : EMPTY)),
        takeUntilDestroyed(),
      )
      .subscribe((event) => {
        event.preventDefault();
        this.menuOpen.set(false);
      });

    const document = inject(DOCUMENT);
    const onDrag = (event: DragEvent) => this.dragOver(event);
    // Without a drop target the engine opens a dropped file in place of the app.
    const onDrop = (event: DragEvent) => {
      if (this.fileDropEnabled() && carriesFiles(event)) event.preventDefault();
    };
    document.addEventListener('dragenter', onDrag);
    document.addEventListener('dragover', onDrag);
    document.addEventListener('drop', onDrop);
    inject(DestroyRef).onDestroy(() => {
      document.removeEventListener('dragenter', onDrag);
      document.removeEventListener('dragover', onDrag);
      document.removeEventListener('drop', onDrop);
    });
  }

  protected pick(kind: 'file' | 'folder'): void {
    this.menuOpen.set(false);
    const library = this.library();
    if (!library || this.state().disabled) return;
    this.telemetry.send(new LibraryNavbarUploadClickedEvent(library.id, kind));
    (kind === 'file' ? this.filePicker() : this.folderPicker()).nativeElement.click();
  }

  protected picked(event: Event): void {
    const picker = event.target as HTMLInputElement;
    const files = Array.from(picker.files ?? []);
    // Cleared, so that choosing the same files again is a change again.
    picker.value = '';
    // The library may have gone busy (or Revit away) while the chooser was open.
    if (files.length === 0 || this.state().disabled) return;
    void this.collector.filterAllowedFiles(files).then((c) => this.upload(c));
  }

  private dragOver(event: DragEvent): void {
    if (!this.fileDropEnabled() || !carriesFiles(event)) return;
    event.preventDefault();
    const { disabled, tooltip } = this.state();
    if (event.dataTransfer) event.dataTransfer.dropEffect = disabled ? 'none' : 'copy';
    const zone = { disabled, text: disabled ? (tooltip ?? '') : 'navbar.upload.dropzone-title' };
    const shown = this.dropZone();
    if (shown?.disabled !== zone.disabled || shown.text !== zone.text) this.dropZone.set(zone);
  }

  protected leave(event: DragEvent): void {
    // Still inside the window: the pointer moved onto something the zone covers.
    if (event.relatedTarget) return;
    this.dropZone.set(null);
  }

  protected drop(event: DragEvent): void {
    event.preventDefault();
    this.dropZone.set(null);
    if (this.state().disabled || !event.dataTransfer) return;
    // The drop's items are readable only while the event lasts: collect them now.
    void this.collector.createFileList(event.dataTransfer.items).then((c) => this.upload(c));
  }

  private upload(collection: UploadCollection): void {
    const library = this.library();
    if (!library) return;
    void this.uploads.upload(library.id, collection);
  }
}
