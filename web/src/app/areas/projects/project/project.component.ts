import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { NgComponentOutlet } from '@angular/common';
import { FRAME_WIDGETS } from '../../../core/frame-widgets';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import {
  ActivatedRoute,
  NavigationEnd,
  Router,
  RouterLink,
  RouterLinkActive,
  RouterOutlet,
} from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { filter } from 'rxjs';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { LocalStoreService } from '../../../core/storage/local-store.service';
import { SessionRecordingService } from '../../../core/telemetry/session-recording.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { HOST } from '../../../host/host';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { getFileNameFromPath } from '../../../ui/util/util';
import { DrilldownStateService } from '../figures/drilldown-state.service';
import { DynamicDecimalPipe } from '../figures/figures';
import { ProjectLearnMoreFlyoutComponent } from '../home/project-learn-more-flyout.component';
import {
  ProjectConnectModelClickedEvent,
  ProjectSyncModelClickedEvent,
  ProjectTelemetryService,
} from '../project-telemetry';
import { OPEN_SYNC_MODAL, SyncModalSource } from '../project.models';
import { RevitBadgeComponent } from '../shared/revit-badge.component';
import { SkeletonComponent } from '../shared/skeleton.component';
import { FirstSyncModalComponent } from './first-sync-modal.component';
import { ProjectSyncService } from './project-sync.service';
import { ProjectStore } from './project.store';
import { SyncHistoryStore } from './sync-history.store';
import { SyncProjectComponent } from './sync-project.component';

/** How long after a finished sync of a Revit model the feedback survey is asked for. */
export const SURVEY_DELAY_MS = 10_000;
/** How long an opened Revit file has to become Revit's active document before the button is free again. */
export const OPEN_FILE_TIMEOUT_MS = 3 * 60_000;

/** The navigation state that opens the sync dialog on arrival (set by project creation). */
export interface ProjectNavigationState {
  openSyncModal?: SyncModalSource;
}

const isSource = (value: unknown): value is SyncModalSource =>
  value === 'connect' || value === 'sync';

const endsWithRvt = (name: string | null | undefined) => !!name?.toLowerCase().endsWith('.rvt');

/** One project: header, actions, navigation and the sync flow around its pages. */
@Component({
  selector: 'project',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [ProjectStore, SyncHistoryStore, ProjectSyncService, DrilldownStateService],
  imports: [
    RouterOutlet,
    RouterLink,
    RouterLinkActive,
    TranslatePipe,
    TooltipDirective,
    DynamicDecimalPipe,
    LoadingComponent,
    NgComponentOutlet,
    RevitBadgeComponent,
    SkeletonComponent,
    SyncProjectComponent,
    FirstSyncModalComponent,
    ProjectLearnMoreFlyoutComponent,
  ],
  template: `
    <header class="header">
      <div class="identity">
        @if (project(); as p) {
          @if (p.imageUrl) {
            <img class="picture" data-test="project-image" [src]="p.imageUrl" alt="" />
          } @else {
            <span class="picture house" data-test="project-house"
              ><i class="iconoir-home-simple"></i
            ></span>
          }
          <div class="titles">
            <h1 class="orvel-heading-m name" data-test="project-name">{{ p.name }}</h1>
            <p class="facts orvel-body-s text-light">
              @if (p.gfa != null) {
                <span data-test="project-gfa">{{ p.gfa | dynamicDecimal }} m²</span>
              }
              <span
                class="indicator"
                data-test="biogenic"
                [tooltip]="
                  (p.includeBiogenic
                    ? 'project.overview.title.biogenic.on'
                    : 'project.overview.title.biogenic.off'
                  ) | translate
                "
              >
                <i class="iconoir-leaf" [class.off]="!p.includeBiogenic"></i>
                {{
                  (p.includeBiogenic
                    ? 'project.overview.title.biogenic.on'
                    : 'project.overview.title.biogenic.off'
                  ) | translate
                }}
              </span>
              <span
                class="indicator"
                data-test="conservative"
                [tooltip]="
                  (p.conservativeValue
                    ? 'project.overview.title.conservative.on'
                    : 'project.overview.title.conservative.off'
                  ) | translate
                "
              >
                <i class="iconoir-shield-check" [class.off]="!p.conservativeValue"></i>
                {{
                  (p.conservativeValue
                    ? 'project.overview.title.conservative.on'
                    : 'project.overview.title.conservative.off'
                  ) | translate
                }}
              </span>
            </p>
          </div>
        } @else {
          <app-skeleton shape="circle" width="3rem" height="3rem" />
          <div class="titles">
            <app-skeleton width="12rem" height="1.5rem" />
            <app-skeleton width="16rem" />
          </div>
        }
      </div>
      <div class="actions">
        @if (project(); as p) {
          @if (!isEmpty()) {
            @if (p.filePath) {
              <button
                type="button"
                class="orvel-button secondary"
                data-test="open-revit-file"
                [class.loading]="openingFile()"
                [disabled]="openingFile()"
                (click)="openRevitFile()"
              >
                @if (isActiveFile()) {
                  {{ 'project.overview.cta.open-active-revit' | translate }}
                } @else {
                  <img
                    class="revit-icon"
                    src="assets/icons/new/titlebar/icon-16-revit.svg"
                    alt=""
                  />
                  {{ 'project.overview.cta.open-revit' | translate }}
                }
              </button>
            }
            <button
              type="button"
              class="orvel-button primary"
              data-test="sync-button"
              [disabled]="importActive()"
              [tooltip]="
                importActive()
                  ? ('project.overview.cta.import-model.tooltip-loading' | translate)
                  : null
              "
              (click)="openSyncModal('sync')"
            >
              @if (importActive()) {
                <app-loading inline size="s" color="gray" />
                {{ 'project.overview.cta.import-model-loading' | translate }}
              } @else {
                <i class="iconoir-refresh-double"></i>
                {{ 'project.overview.cta.import-model' | translate }}
              }
            </button>
          }
        }
        <ng-container *ngComponentOutlet="frameWidgets?.profile ?? null" />
      </div>
    </header>
    <nav class="nav" data-test="project-nav">
      <a class="tab" routerLink="./overview" routerLinkActive="active" data-test="nav-overview">
        {{ 'project.overview.nav.overview' | translate }}
      </a>
      <a
        class="tab"
        data-test="nav-import"
        routerLinkActive="active"
        [routerLink]="importActive() ? null : './import'"
        [class.disabled]="importActive()"
        [attr.aria-disabled]="importActive()"
      >
        {{ 'project.overview.nav.sync-history' | translate }}
      </a>
      <a
        class="tab"
        data-test="nav-settings"
        routerLinkActive="active"
        [routerLink]="importActive() ? null : './settings'"
        [class.disabled]="importActive()"
        [attr.aria-disabled]="importActive()"
      >
        {{ 'settings' | translate }}
      </a>
    </nav>
    <main #content class="content" data-test="project-content">
      <router-outlet />
      @if (isOverviewPage()) {
        @if (importActive()) {
          <section class="overlay" data-test="syncing-panel">
            @if (sync.statusUnreadable()) {
              <i class="iconoir-warning-circle big"></i>
              <h2 class="orvel-heading-s">
                {{ 'project.sync-state.status-unreadable.title' | translate }}
              </h2>
              <p class="orvel-body-m text-light">
                {{ 'project.sync-state.status-unreadable.description' | translate }}
              </p>
              <button
                type="button"
                class="orvel-button secondary"
                data-test="status-retry"
                (click)="sync.retryImportStatus()"
              >
                {{ 'retry' | translate }}
              </button>
            } @else {
              <app-loading inline size="l" color="green" />
              <h2 class="orvel-heading-s" data-test="syncing-title">
                {{ 'project.sync-state.title' | translate: { projectName: project()?.name ?? '' } }}
              </h2>
              @if (latestImport(); as record) {
                <revit-badge [name]="record.originalFilename ?? ''" [view]="record.viewName" />
              }
              <p class="orvel-body-m text-light">
                {{ 'project.sync-state.description' | translate }}
              </p>
            }
          </section>
        } @else if (isEmpty() && !store.isLoadingProject()) {
          <section class="overlay" data-test="empty-panel">
            <img class="empty-picture" src="assets/illustrations/empty-state.png" alt="" />
            <h2 class="orvel-heading-s">
              {{ 'project.overview.initial-calculation-modal.title' | translate }}
            </h2>
            <p class="orvel-body-m text-light">
              {{ 'project.overview.initial-calculation-modal.description' | translate }}
            </p>
            <div class="overlay-actions">
              <button
                type="button"
                class="orvel-button secondary"
                data-test="empty-learn-more"
                (click)="learnMoreOpen.set(true)"
              >
                {{ 'project.create-page.learn-more' | translate }}
              </button>
              <button
                type="button"
                class="orvel-button primary"
                data-test="empty-sync"
                [disabled]="importActive()"
                (click)="openSyncModal('connect')"
              >
                {{ 'project.overview.initial-calculation-modal.primary' | translate }}
              </button>
            </div>
          </section>
        }
      }
    </main>
    @if (syncDialog(); as dialog) {
      <sync-project
        [projectId]="dialog.projectId"
        [showStepper]="dialog.showStepper"
        (onClose)="syncDialog.set(null)"
      />
    }
    <project-learn-more-flyout [open]="learnMoreOpen()" (onClose)="learnMoreOpen.set(false)" />
    @if (showFirstSync()) {
      <first-sync-modal showModal (onClose)="closeFirstSync()" />
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    .header {
      flex: none;
      display: flex;
      align-items: center;
      justify-content: space-between;
      gap: 1rem;
      padding: 1.5rem 2rem 1rem;
    }
    .identity {
      display: flex;
      align-items: center;
      gap: 1rem;
      min-width: 0;
    }
    .picture {
      flex: none;
      width: 3rem;
      height: 3rem;
      border-radius: 0.5rem;
      object-fit: cover;
    }
    .house {
      display: grid;
      place-items: center;
      background: var(--beige-40);
      font-size: 1.5rem;
    }
    .titles {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      min-width: 0;
    }
    .name {
      overflow-wrap: anywhere;
    }
    .facts {
      display: flex;
      flex-wrap: wrap;
      gap: 1rem;
    }
    .indicator {
      display: inline-flex;
      align-items: center;
      gap: 0.25rem;
    }
    .indicator .off {
      opacity: 0.4;
    }
    .actions {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      flex: none;
    }
    .actions button {
      display: inline-flex;
      align-items: center;
      gap: 0.5rem;
    }
    .revit-icon {
      height: 1rem;
    }
    .nav {
      flex: none;
      display: flex;
      gap: 1.5rem;
      padding: 0 2rem;
      border-bottom: 1px solid var(--base-30);
    }
    .tab {
      padding: 0.75rem 0;
      color: var(--text-light);
      text-decoration: none;
      border-bottom: 2px solid transparent;
      cursor: pointer;
    }
    .tab.active {
      color: var(--text-dark);
      border-bottom-color: var(--CTA-100);
    }
    .tab.disabled {
      opacity: 0.5;
      cursor: not-allowed;
    }
    .content {
      position: relative;
      flex: 1;
      min-height: 0;
      overflow-y: auto;
    }
    .overlay {
      position: absolute;
      inset: 0;
      z-index: 5;
      display: flex;
      flex-direction: column;
      align-items: center;
      justify-content: center;
      gap: 1rem;
      padding: 2rem;
      text-align: center;
      background: var(--base-10);
    }
    .overlay h2 {
      overflow-wrap: anywhere;
    }
    .big {
      font-size: 2.5rem;
      color: var(--warning-100);
    }
    .empty-picture {
      max-width: 20rem;
    }
    .overlay-actions {
      display: flex;
      gap: 0.5rem;
    }
  `,
})
export class ProjectComponent {
  /** The frame's own widgets; absent when the page is shown without the frame. */
  protected readonly frameWidgets = inject(FRAME_WIDGETS, { optional: true });
  protected readonly store = inject(ProjectStore);
  protected readonly history = inject(SyncHistoryStore);
  protected readonly sync = inject(ProjectSyncService);
  private readonly revit = inject(RevitConnectionService);
  private readonly localStore = inject(LocalStoreService);
  private readonly recording = inject(SessionRecordingService);
  private readonly toaster = inject(ToasterService);
  private readonly translate = inject(TranslateService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly host = inject(HOST);
  private readonly document = inject(DOCUMENT);
  private readonly destroyRef = inject(DestroyRef);
  private readonly content = viewChild<ElementRef<HTMLElement>>('content');

  protected readonly project = this.store.project;
  protected readonly importActive = computed(() => this.sync.activeImport() !== null);
  protected readonly latestImport = computed(() => this.history.imports()?.data[0] ?? null);
  /** Nothing synced yet: no carbon and no sync on the loaded first page. */
  protected readonly isEmpty = computed(() => {
    const page = this.history.imports();
    return !this.project()?.totalCarbon && page !== null && page.data.length === 0;
  });
  protected readonly isOverviewPage = signal(false);

  protected readonly syncDialog = signal<{ projectId: string; showStepper: boolean } | null>(null);
  /** A dialog asked for before the project was loaded. */
  private readonly pendingSource = signal<SyncModalSource | null>(null);

  protected readonly learnMoreOpen = signal(false);
  protected readonly openingFile = signal(false);
  private openFileTimer: ReturnType<typeof setTimeout> | null = null;
  protected readonly isActiveFile = computed(() => {
    const path = this.project()?.filePath;
    const doc = this.sync.instance()?.activeDocument;
    return !!path && !!doc && getFileNameFromPath(path) === doc;
  });

  private readonly firstSyncSeen = signal(this.localStore.getFirstSyncModalShown());
  protected readonly showFirstSync = computed(() => {
    const first = this.latestImport();
    return !this.firstSyncSeen() && first?.status === 'DONE' && endsWithRvt(first.originalFilename);
  });

  private readonly surveyTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor() {
    const state = this.router.currentNavigation()?.extras.state as
      ProjectNavigationState | undefined;
    if (isSource(state?.openSyncModal)) {
      this.pendingSource.set(state.openSyncModal);
    }

    const onOpenSyncModal = (event: Event) => {
      const source = (event as CustomEvent<{ source?: unknown } | null>).detail?.source;
      this.openSyncModal(isSource(source) ? source : 'sync');
    };
    this.document.addEventListener(OPEN_SYNC_MODAL, onOpenSyncModal);

    this.updatePageKind(this.router.url);
    this.router.events
      .pipe(
        filter((e) => e instanceof NavigationEnd),
        takeUntilDestroyed(this.destroyRef),
      )
      .subscribe((e) => {
        this.updatePageKind(e.urlAfterRedirects);
        const content = this.content()?.nativeElement;
        if (content) {
          content.scrollTop = 0;
        }
      });

    effect(() => {
      const source = this.pendingSource();
      if (source && this.project()) {
        untracked(() => {
          this.pendingSource.set(null);
          this.openSyncModal(source);
        });
      }
    });

    // The button is busy until Revit shows the opened file as its document.
    effect(() => {
      if (this.isActiveFile() && untracked(this.openingFile)) {
        untracked(() => this.endOpening());
      }
    });

    // A finished sync of a Revit model: ask how it went, a while later.
    effect(() => {
      const first = this.latestImport();
      if (this.importActive() || !endsWithRvt(first?.originalFilename)) {
        return;
      }
      const timer = setTimeout(() => {
        this.surveyTimers.delete(timer);
        this.recording.activateFeedback('revitModelProject');
      }, SURVEY_DELAY_MS);
      this.surveyTimers.add(timer);
    });

    this.destroyRef.onDestroy(() => {
      this.document.removeEventListener(OPEN_SYNC_MODAL, onOpenSyncModal);
      this.surveyTimers.forEach(clearTimeout);
      if (this.openFileTimer !== null) {
        clearTimeout(this.openFileTimer);
      }
    });
  }

  /** Opens the sync dialog for the loaded project (once it is loaded) and reports where from. */
  openSyncModal(source: SyncModalSource): void {
    const project = this.project();
    if (!project) {
      this.pendingSource.set(source);
      return;
    }
    if (this.syncDialog()) {
      return;
    }
    this.syncDialog.set({ projectId: project.id, showStepper: !project.totalCarbon });
    const instance = this.revit.currentInstance();
    const running = instance !== null;
    const active = !!instance?.activeDocument;
    this.telemetry.send(
      source === 'connect'
        ? new ProjectConnectModelClickedEvent(project.id, running, active)
        : new ProjectSyncModelClickedEvent(project.id, running, active),
    );
  }

  /** Opens the project's Revit file, or says that it is gone and where to choose another. */
  protected async openRevitFile(): Promise<void> {
    const path = this.project()?.filePath;
    if (!path || this.openingFile() || this.isActiveFile()) {
      return;
    }
    this.openingFile.set(true);
    const exists = await this.host
      .invoke<boolean>('plugin:fs|exists', { path })
      .then((found) => found === true)
      .catch(() => false);
    if (!exists) {
      this.openingFile.set(false);
      this.toaster.showToast({
        type: 'alert',
        title: this.translate.instant('project.overview.toaster.file-not-found.title') as string,
        body: this.translate.instant('project.overview.toaster.file-not-found.body') as string,
        action: {
          label: this.translate.instant('project.overview.toaster.file-not-found.action') as string,
          handler: () => void this.router.navigate(['settings'], { relativeTo: this.route }),
        },
      });
      return;
    }
    try {
      await this.host.invoke('plugin:opener|open_path', { path });
    } catch (err) {
      console.error("Could not open the project's Revit file:", err);
      this.openingFile.set(false);
      this.toaster.showToast({ type: 'alert', title: 'Error', body: String(err) });
      return;
    }
    if (this.isActiveFile()) {
      this.openingFile.set(false);
      return;
    }
    this.openFileTimer = setTimeout(() => this.endOpening(), OPEN_FILE_TIMEOUT_MS);
  }

  protected closeFirstSync(): void {
    this.localStore.setFirstSyncModalShown(true);
    this.firstSyncSeen.set(true);
  }

  private endOpening(): void {
    if (this.openFileTimer !== null) {
      clearTimeout(this.openFileTimer);
      this.openFileTimer = null;
    }
    this.openingFile.set(false);
  }

  private updatePageKind(url: string): void {
    const path = url.split(/[?#]/)[0];
    this.isOverviewPage.set(path.includes('overview'));
  }
}
