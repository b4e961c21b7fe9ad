import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  Injector,
  afterNextRender,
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
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { NgTemplateOutlet } from '@angular/common';
import { fromEvent } from 'rxjs';
import { RevitConnectionService } from '../../../core/revit/revit-connection.service';
import { EmptySearchResultComponent } from '../../../ui/empty/empty-search-result.component';
import { PageHeaderComponent } from '../../../ui/page-header/page-header.component';
import { SearchComponent } from '../../../ui/search/search.component';
import {
  CreateClickedSource,
  ProjectCreateClickedEvent,
  ProjectTelemetryService,
} from '../project-telemetry';
import { FETCH_PROJECTS, Project } from '../project.models';
import { ProjectBannerComponent } from '../shared/project-banner.component';
import { SkeletonComponent } from '../shared/skeleton.component';
import { CreateProjectComponent } from './create-project.component';
import { ProjectLearnMoreFlyoutComponent } from './project-learn-more-flyout.component';
import {
  ProjectGroup,
  groupByTeam,
  isActiveProject,
  offersConnect,
  searchProjects,
  sortByEdited,
} from './project-list';
import { ProjectListStore } from './project-list.store';
import { ProjectsCardComponent } from './projects-card.component';

/** Cards drawn at once: more than a large window shows (six columns, four rows). */
const FIRST_CARDS = 24;
/** Cards added after each painted frame until all are drawn. */
const MORE_CARDS = 40;

/**
 * The user's projects: those of the model open in Revit on top, then the
 * others by last edit, the private ones first and then one group per team.
 * The list loads on every visit and again whenever a card asks for it.
 */
@Component({
  selector: 'projects-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [ProjectListStore],
  imports: [
    NgTemplateOutlet,
    TranslatePipe,
    PageHeaderComponent,
    SearchComponent,
    EmptySearchResultComponent,
    ProjectsCardComponent,
    ProjectBannerComponent,
    SkeletonComponent,
    CreateProjectComponent,
    NgComponentOutlet,
    ProjectLearnMoreFlyoutComponent,
  ],
  template: `
    <app-page-header>
      <h1 page-header-title class="orvel-heading-s">{{ 'project.page-title' | translate }}</h1>
      <orvel-search
        page-header-navigation
        data-test="projects-search"
        [disabled]="!loaded()"
        [placeholder]="'project.search.placeholder' | translate"
        (searchOutput)="term.set($event ?? '')"
      />
      <button
        page-header-actions
        type="button"
        class="orvel-button medium"
        data-test="create-project"
        (click)="openCreate('cta')"
      >
        <i class="iconoir-plus" aria-hidden="true"></i>
        {{ 'project.create-dialog-header.primary' | translate }}
      </button>
      <span page-header-actions class="profile">
        <ng-container *ngComponentOutlet="frameWidgets?.profile ?? null" />
      </span>
    </app-page-header>

    <div class="content">
      @if (results(); as results) {
        @if (results.length > 0) {
          <ng-container *ngTemplateOutlet="sort" />
          <div class="grid" data-test="search-results">
            @for (project of results.slice(0, limit()); track project.id) {
              <projects-card [project]="project" [isCurrentProject]="activeIds().has(project.id)" />
            }
          </div>
        } @else {
          <empty-search-result [searchTerm]="term()" (ctaClicked)="clearSearch()" />
        }
      } @else {
        @if (active().length > 0) {
          <section class="grid current" data-test="active-projects">
            @for (project of active(); track project.id) {
              <projects-card [project]="project" [isCurrentProject]="true" />
            }
          </section>
        } @else if (connectBanner(); as banner) {
          <project-banner
            class="connect"
            data-test="connect-banner"
            imageSrc="assets/illustrations/connect-revit-model.png"
            [title]="banner.title"
            [description]="banner.description"
            [badge]="banner.badge"
            [showClose]="false"
            [secondaryAction]="banner.secondary"
            [primaryAction]="banner.primary"
            (secondaryActionClick)="learnMore.set(true)"
            (primaryActionClick)="openCreate('banner')"
          />
        }

        @if (!loaded() || all().length > 0) {
          <ng-container *ngTemplateOutlet="sort" />
        }

        @if (!loaded()) {
          <div class="grid" data-test="placeholders">
            @for (i of [1, 2, 3]; track i) {
              <div class="placeholder" data-test="card-placeholder">
                <app-skeleton shape="rect" height="8rem" />
                <app-skeleton width="40%" />
                <app-skeleton width="75%" height="1.25rem" />
                <app-skeleton width="55%" />
              </div>
            }
          </div>
        } @else if (all().length === 0) {
          <div class="empty" data-test="projects-empty">
            <img src="assets/illustrations/empty-state.png" alt="" />
            <h2 class="orvel-heading-s">{{ 'project.create-page.title' | translate }}</h2>
            <p class="orvel-body-m text-light">
              {{ 'project.create-page.description' | translate }}
            </p>
            <div class="empty-actions">
              <button
                type="button"
                class="orvel-button secondary"
                data-test="learn-more"
                (click)="learnMore.set(true)"
              >
                {{ 'project.create-page.learn-more' | translate }}
              </button>
              <button
                type="button"
                class="orvel-button"
                data-test="create-first-project"
                (click)="openCreate('empty')"
              >
                {{ 'project.create-dialog.primary-empty-state' | translate }}
              </button>
            </div>
          </div>
        } @else {
          @for (group of shownGroups(); track group.team) {
            <section class="group" [attr.data-team]="group.team ?? ''" data-test="project-group">
              @if (group.team !== null) {
                <h2 class="team orvel-sub-title-m" data-test="team-name">{{ group.team }}</h2>
              }
              <div class="grid">
                @for (project of group.projects; track project.id) {
                  <projects-card [project]="project" />
                }
              </div>
            </section>
          }
        }
      }
    </div>

    <ng-template #sort>
      <div class="toolbar">
        <button
          type="button"
          class="orvel-button tertiary small sort"
          data-test="sort-edited"
          [attr.aria-pressed]="!newestFirst()"
          (click)="newestFirst.set(!newestFirst())"
        >
          {{ 'project.last-edited' | translate }}
          <i class="iconoir-arrow-down" [class.turned]="!newestFirst()" aria-hidden="true"></i>
        </button>
      </div>
    </ng-template>

    @if (creating()) {
      <create-project (onClose)="creating.set(false)" />
    }
    <project-learn-more-flyout
      [open]="learnMore()"
      (onClose)="learnMore.set(false)"
      (onPrimaryButtonClick)="openCreate('empty')"
    />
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
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(16rem, 1fr));
      gap: 1.5rem 1rem;
    }
    .current,
    .connect {
      margin-bottom: 2rem;
    }
    .toolbar {
      display: flex;
      justify-content: flex-start;
      margin-bottom: 0.75rem;
    }
    .sort i {
      transition: transform 0.2s;
    }
    .sort i.turned {
      transform: rotate(180deg);
    }
    .group + .group {
      margin-top: 2rem;
    }
    .team {
      margin: 0 0 0.75rem;
      overflow-wrap: anywhere;
    }
    .placeholder {
      display: flex;
      flex-direction: column;
      gap: 0.625rem;
      padding: 0.75rem;
      border: 1px solid var(--base-30);
      border-radius: 0.75rem;
    }
    .empty {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.75rem;
      max-width: 32rem;
      margin: 2rem auto;
      text-align: center;
    }
    .empty img {
      width: min(20rem, 100%);
    }
    .empty h2,
    .empty p {
      margin: 0;
    }
    .empty-actions {
      display: flex;
      gap: 0.75rem;
      margin-top: 0.75rem;
    }
  `,
})
export class ProjectsHomeComponent {
  /** The frame's own widgets; absent when the page is shown without the frame. */
  protected readonly frameWidgets = inject(FRAME_WIDGETS, { optional: true });
  private readonly store = inject(ProjectListStore);
  private readonly revit = inject(RevitConnectionService);
  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly translate = inject(TranslateService);
  private readonly search = viewChild(SearchComponent);

  protected readonly term = signal('');
  protected readonly newestFirst = signal(true);
  protected readonly creating = signal(false);
  protected readonly learnMore = signal(false);

  protected readonly all = computed<readonly Project[]>(() => this.store.projects() ?? []);
  protected readonly loaded = computed(() => this.store.projects() !== null);

  private readonly activeDocument = computed(
    () => this.revit.currentInstance()?.activeDocument ?? null,
  );
  /** Projects of the document open in Revit, in the order received. */
  protected readonly active = computed(() =>
    this.all().filter((p) => isActiveProject(p, this.activeDocument())),
  );
  protected readonly activeIds = computed(() => new Set(this.active().map((p) => p.id)));
  protected readonly others = computed(() => this.all().filter((p) => !this.activeIds().has(p.id)));
  protected readonly groups = computed(() =>
    groupByTeam(sortByEdited(this.others(), this.newestFirst())),
  );
  /** The search's results, or null while there is no search. */
  protected readonly results = computed(() =>
    this.loaded() && this.term() !== ''
      ? searchProjects(this.all(), this.term(), this.newestFirst())
      : null,
  );

  /**
   * How many cards are drawn. A long list is drawn a part at a time, the
   * first screen at once and the rest after each painted frame, so the page
   * answers while hundreds of cards are still being added; every card is
   * there in the end (each one follows its running import).
   */
  protected readonly limit = signal(FIRST_CARDS);
  /** The groups with only the cards drawn so far. */
  protected readonly shownGroups = computed(() => {
    let room = this.limit();
    const shown: ProjectGroup[] = [];
    for (const group of this.groups()) {
      if (room <= 0) break;
      shown.push(
        room >= group.projects.length
          ? group
          : { ...group, projects: group.projects.slice(0, room) },
      );
      room -= group.projects.length;
    }
    return shown;
  });
  private readonly cardCount = computed(() => this.results()?.length ?? this.others().length);
  private readonly injector = inject(Injector);
  private growing: ReturnType<typeof setTimeout> | undefined;

  protected readonly connectBanner = computed(() => {
    const document = this.activeDocument();
    if (!this.loaded() || !offersConnect(this.active().length, this.all().length, document)) {
      return null;
    }
    const t = (key: string, params?: object) => this.translate.instant(key, params) as string;
    // Markup built from the translation table only; the document's name goes
    // into a button label, which is text.
    const line = (key: string) => `<i class="iconoir-check" aria-hidden="true"></i> ${t(key)}`;
    return {
      title: t('project.overview.no-active-projects.title'),
      description: [
        line('project.overview.no-active-projects.description-1'),
        line('project.overview.no-active-projects.description-2'),
      ].join('<br>'),
      badge: { badgeClass: 'green', label: t('project.card.active-model') },
      secondary: { label: t('project.create-page.learn-more') },
      primary: {
        label: t('project.overview.no-active-projects.CTA', { projectName: document }),
        iconClass: 'iconoir-plus',
      },
    };
  });

  constructor() {
    // A new search starts drawing from its first screen.
    effect(() => {
      this.term();
      untracked(() => this.limit.set(FIRST_CARDS));
    });
    effect(() => {
      const wanted = this.cardCount();
      if (this.limit() < wanted) untracked(() => this.growAfterPaint());
    });
    inject(DestroyRef).onDestroy(() => clearTimeout(this.growing));
    this.store.load();
    fromEvent(inject(DOCUMENT), FETCH_PROJECTS)
      .pipe(takeUntilDestroyed())
      .subscribe(() => this.store.load());
  }

  private growAfterPaint(): void {
    afterNextRender(
      () => {
        clearTimeout(this.growing);
        this.growing = setTimeout(() => this.limit.update((n) => n + MORE_CARDS));
      },
      { injector: this.injector },
    );
  }

  protected openCreate(source: CreateClickedSource): void {
    this.telemetry.send(new ProjectCreateClickedEvent(source));
    this.learnMore.set(false);
    this.creating.set(true);
  }

  protected clearSearch(): void {
    this.search()?.clear();
  }
}
