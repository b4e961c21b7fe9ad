import { DatePipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  Injector,
  afterNextRender,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
  viewChild,
  WritableSignal,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { finalize, tap } from 'rxjs';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { filterItems } from '../../../ui/pipes/filter.pipe';
import { FileSizePipe } from '../../../ui/pipes/file-size.pipe';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { afterPaint } from '../../../ui/util/util';
import { ViewerService } from '../../../ui/viewer/viewer.service';
import { LibraryDownloadService } from '../library-download.service';
import { LibraryFileApiService } from '../library-file-api.service';
import { parameterGroupsFor$ } from '../library-suggestions';
import { LibraryFile, LibraryFileDetails, ParameterGroup, RfaType } from '../library.models';
import { ExternalLinkMaybeDirective } from './external-link-maybe.directive';
import { FirstRowsPipe, rowCount } from './first-rows.pipe';
import { FlashDirective } from './flash.directive';
import { PgFilterPipe } from './pg-filter.pipe';
import { LibraryLoadFailedComponent } from '../load-failed.component';

/** Parameters shown at once; the rest follow a batch per frame. */
export const FIRST_ROWS = 200;
export const ROWS_PER_FRAME = 500;

/** Shown where a file has no picture. */
export const NO_IMAGE = 'assets/icons/icon-32-image.svg';

type DetailsState =
  { status: 'loading' } | { status: 'error' } | { status: 'ready'; details: LibraryFileDetails };

export type ViewportTab = 'preview' | 'image';

/**
 * A library file's details in a modal: what it is, its picture or 3D
 * preview, and for a family its types with their parameters; with the file's
 * actions (download, load the family or one type into Revit, open a
 * project).
 *
 * The details are asked for when the modal opens (and again for another
 * file); the parameters of the selected type when it is selected, the newest
 * selection winning. Actions outlive the modal: their toasts follow them to
 * the end even when the member closes it meanwhile.
 */
@Component({
  selector: 'library-file-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    LibraryLoadFailedComponent,
    DatePipe,
    ExternalLinkMaybeDirective,
    FileSizePipe,
    FirstRowsPipe,
    FlashDirective,
    LoadingComponent,
    ModalComponent,
    PgFilterPipe,
    TooltipDirective,
    TranslatePipe,
  ],
  templateUrl: './library-file-details.component.html',
  styleUrl: './library-file-details.component.css',
})
export class LibraryFileDetailsComponent {
  readonly libraryId = input.required<string>();
  readonly file = input.required<LibraryFile>();
  readonly onClose = output<void>();

  private readonly api = inject(LibraryFileApiService);
  private readonly actions = inject(LibraryDownloadService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly revit = inject(RevitConnectionService);
  private readonly store = inject(LocalStoreService);
  private readonly toaster = inject(ToasterService);
  private readonly viewer = inject(ViewerService);
  private readonly injector = inject(Injector);

  /** The same file handed over again (a list refreshed) is not asked for again. */
  private readonly fileId = computed(() => this.file().id);
  protected readonly state = signal<DetailsState>({ status: 'loading' });
  /** Bumped by "retry": asks for the details again. */
  private readonly attempt = signal(0);

  private readonly details = computed(() => {
    const s = this.state();
    return s.status === 'ready' ? s.details : null;
  });
  private readonly family = computed(() => {
    const data = this.details()?.data;
    return data?.$type === 'rfa' ? data : null;
  });
  protected readonly isFamily = computed(() => this.family() !== null);
  protected readonly isProject = computed(() => this.details()?.data?.$type === 'rvt');
  protected readonly types = computed(() => this.family()?.types ?? []);
  protected readonly preview = computed(() => this.family()?.preview ?? null);
  /**
   * Tabs belong to families: shown for a family, and while the details load
   * for a file named as one. Projects, PDFs and pictures show their picture.
   */
  protected readonly showTabs = computed(() =>
    this.state().status === 'loading' ? this.file().extension === 'rfa' : this.isFamily(),
  );
  /** The side panels, for a family that has types to show. */
  protected readonly showPanels = computed(() => this.types().length > 0);
  /** The picture could not be fetched: the placeholder stands in. */
  protected readonly imageFailed = signal(false);
  protected readonly imageUrl = computed(() =>
    this.imageFailed() ? NO_IMAGE : this.details()?.imageUrl || NO_IMAGE,
  );
  protected readonly noImage = computed(() => this.imageUrl() === NO_IMAGE);

  // ---- header ----------------------------------------------------------------

  protected readonly extension = computed(() => this.file().extension.toUpperCase());
  protected readonly size = computed(() => {
    const size = this.file().size;
    return Number.isFinite(size) && size >= 0 ? size : null;
  });
  protected readonly created = computed(() => {
    const text = this.details()?.created;
    const date = text ? new Date(text) : null;
    return date && !Number.isNaN(date.getTime()) ? date : null;
  });

  // ---- viewport --------------------------------------------------------------

  private readonly chosenTab = signal<ViewportTab | null>(null);
  /** The preview while there is one, unless the member chose the picture. */
  protected readonly activeTab = computed<ViewportTab>(() =>
    this.preview() ? (this.chosenTab() ?? 'preview') : 'image',
  );
  protected readonly viewerLoading = signal(false);
  private readonly viewerElement = viewChild<ElementRef<HTMLElement>>('viewer');
  /** The preview the viewer was started for. */
  private viewerUrl: string | null = null;
  /** Only the newest viewer start may end the loading state. */
  private viewerStart = 0;

  // ---- types and parameters ----------------------------------------------------

  protected readonly typeFilter = signal('');
  /** The types matching the filter, each with its place in the whole list. */
  protected readonly typeRows = computed(() =>
    filterItems(
      this.types().map((type, i) => ({ type, position: i + 1, name: type.name })),
      this.typeFilter(),
      'name',
    ),
  );
  protected readonly selectedType = signal<RfaType | null>(null);
  /** The type whose parameters are shown; lags the selection while they load. */
  protected readonly shownType = signal<RfaType | null>(null);
  protected readonly groups = signal<ParameterGroup[]>([]);
  protected readonly groupsLoading = signal(false);
  /** True for the one render that brings another type's parameters: new rows flash too. */
  protected readonly flashNewRows = signal(false);
  protected readonly hideEmpty = signal(true);
  /** How many parameters the panel shows now; grows each frame up to all of them. */
  protected readonly rowLimit = signal(FIRST_ROWS);
  private readonly totalRows = computed(() => rowCount(this.groups()));

  protected readonly panels = signal(this.store.getFamilyDetailViewPanels());

  // ---- actions -----------------------------------------------------------------

  protected readonly downloading = signal(false);
  protected readonly opening = signal(false);
  protected readonly loadingFamily = signal(false);
  protected readonly loadingType = signal(false);
  /** Families go into the current Revit, which needs a document open. */
  protected readonly hasDocument = computed(
    () => (this.revit.currentInstance()?.activeDocument ?? null) !== null,
  );

  constructor() {
    // The details of the file shown; another file (or a retry) drops the
    // answer for the one before.
    effect((onCleanup) => {
      const libraryId = this.libraryId();
      const fileId = this.fileId();
      this.attempt();
      // Untracked: whatever the request reads on its way (the token) is no
      // reason to ask again.
      const request = untracked(() => {
        this.reset();
        return this.api.getFile(libraryId, fileId).subscribe({
          next: (details) => this.showDetails(details),
          error: () => this.state.set({ status: 'error' }),
        });
      });
      onCleanup(() => request.unsubscribe());
    });

    let asked: RfaType | null = null;
    parameterGroupsFor$(
      toObservable(this.selectedType).pipe(
        tap((type) => {
          asked = type;
          this.groupsLoading.set(type !== null);
        }),
      ),
      (url) => this.api.getRfaParameterGroups(url),
    )
      .pipe(takeUntilDestroyed())
      .subscribe((groups) => this.showGroups(asked, groups));

    // The viewer starts once its element is there, for each new preview.
    effect(() => {
      const element = this.viewerElement()?.nativeElement;
      const preview = this.preview();
      if (element && preview && this.activeTab() === 'preview') {
        untracked(() => this.startViewer(element, preview.url));
      }
    });

    // The viewer follows its area's size: a panel opened or collapsed, the
    // window resized, the tab shown again.
    effect((onCleanup) => {
      const element = this.viewerElement()?.nativeElement;
      if (!element || typeof ResizeObserver === 'undefined') return;
      const observer = new ResizeObserver(() => this.viewer.resize());
      observer.observe(element);
      onCleanup(() => observer.disconnect());
    });

    // Thousands of parameters are added a batch per frame, never all in one.
    effect((onCleanup) => {
      const limit = this.rowLimit();
      if (limit >= this.totalRows()) return;
      const frame = requestAnimationFrame(() => this.rowLimit.set(limit + ROWS_PER_FRAME));
      onCleanup(() => cancelAnimationFrame(frame));
    });

    inject(DestroyRef).onDestroy(() => this.stopViewer());
  }

  protected retry(): void {
    this.attempt.update((n) => n + 1);
  }

  protected close(): void {
    this.stopViewer();
    this.onClose.emit();
  }

  protected selectTab(tab: ViewportTab): void {
    if (tab === 'preview' && !this.preview()) return;
    this.chosenTab.set(tab);
    // Shown again, the viewer takes the size of its area.
    if (tab === 'preview') {
      afterNextRender(() => this.viewer.resize(), { injector: this.injector });
    }
  }

  protected selectType(type: RfaType): void {
    this.selectedType.set(type);
  }

  protected setPanel(panel: 'leftPanelOpen' | 'rightPanelOpen', open: boolean): void {
    this.panels.update((p) => ({ ...p, [panel]: open }));
    this.store.setFamilyDetailViewPanels(this.panels());
  }

  protected openLink(url: string): void {
    void this.bridge.openExternalUrl(url).catch(() => undefined);
  }

  protected download(): void {
    if (this.downloading()) return;
    this.downloading.set(true);
    this.actions
      .downloadLibraryFile$(this.libraryId(), this.file())
      .pipe(finalize(() => this.downloading.set(false)))
      .subscribe();
  }

  protected open(): void {
    if (this.opening()) return;
    this.opening.set(true);
    this.actions
      .openProject$(this.libraryId(), this.file())
      .pipe(finalize(() => this.opening.set(false)))
      .subscribe();
  }

  /** The whole family into the current instance. */
  protected loadFamily(): void {
    this.load(this.loadingFamily);
  }

  /** Only the selected type into the current instance. */
  protected loadType(): void {
    const type = this.selectedType();
    if (type !== null) this.load(this.loadingType, type.name);
  }

  private load(loading: WritableSignal<boolean>, typeName?: string): void {
    const instance = this.revit.currentInstance();
    if (loading() || !instance || instance.activeDocument === null) return;
    loading.set(true);
    this.actions
      .loadFamily$(this.file().id, this.libraryId(), instance.instanceId, typeName)
      .pipe(finalize(() => loading.set(false)))
      .subscribe();
  }

  private reset(): void {
    this.stopViewer();
    this.state.set({ status: 'loading' });
    this.chosenTab.set(null);
    this.imageFailed.set(false);
    this.typeFilter.set('');
    this.selectedType.set(null);
    this.shownType.set(null);
    this.groups.set([]);
    this.rowLimit.set(FIRST_ROWS);
  }

  private showDetails(details: LibraryFileDetails): void {
    this.state.set({ status: 'ready', details });
    this.selectedType.set(this.types()[0] ?? null);
  }

  private showGroups(type: RfaType | null, groups: ParameterGroup[]): void {
    // A first type, or none, brings no flash; another type flashes what it changed.
    const switched = type !== null && this.shownType() !== null;
    this.flashNewRows.set(switched);
    this.shownType.set(type);
    this.groups.set(groups);
    this.groupsLoading.set(false);
    if (switched) {
      afterNextRender(() => this.flashNewRows.set(false), { injector: this.injector });
    }
  }

  private startViewer(element: HTMLElement, url: string): void {
    if (this.viewerUrl === url) return;
    this.viewerUrl = url;
    const start = ++this.viewerStart;
    this.viewerLoading.set(true);
    // The viewer's start (its code, a drawing context, on a software GL for
    // seconds) waits until the details have been drawn: they show first.
    void afterPaint().then(() => {
      if (start !== this.viewerStart) return;
      // The preview's address carries its own authorisation: no bearer token.
      void this.viewer.init(element, url, 'Z', true).then((ok) => {
        if (start !== this.viewerStart) return;
        this.viewerLoading.set(false);
        if (!ok) {
          this.toaster.showToast({ type: 'alert', title: 'rfa-detail-view.3d-preview.error' });
        }
      });
    });
  }

  private stopViewer(): void {
    if (this.viewerUrl === null) return;
    this.viewerUrl = null;
    this.viewerStart++;
    this.viewerLoading.set(false);
    this.viewer.destroy();
  }
}
