import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  computed,
  effect,
  inject,
  input,
  linkedSignal,
  signal,
  untracked,
} from '@angular/core';
import { RouterLink } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { Subscription } from 'rxjs';
import { LoadingComponent } from '../../../ui/loading/loading.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ImportStatusApiService } from '../project-api.service';
import { FETCH_PROJECTS, Project, isActiveImportStatus } from '../project.models';
import { RevitBadgeComponent } from '../shared/revit-badge.component';
import { IMPORT_WATCH_TIMING, WatchEvent, isKnownImportStatus, watchImport } from './import-watch';
import {
  cardPicture,
  editedText,
  editedTooltip,
  isIfcModel,
  locationText,
  revitBadge,
} from './project-card.rules';

/**
 * One project of the list, a link to its overview: picture, when it was
 * edited, name, location and the synced model. While the project has an
 * import running the card follows it and asks the list to reload once it
 * has ended. Names are shown as text.
 */
@Component({
  selector: 'projects-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink, TranslatePipe, TooltipDirective, LoadingComponent, RevitBadgeComponent],
  host: {
    '[attr.data-project-id]': 'project().id',
    '[class.failed]': 'failed()',
    '[class.current]': 'isCurrentProject()',
  },
  template: `
    <a
      class="link"
      data-test="project-card-link"
      [routerLink]="['/app/projects', project().id, 'overview']"
    >
      <span class="picture" data-test="project-card-picture" [attr.data-picture]="picture()">
        @switch (picture()) {
          @case ('failed') {
            <img class="illustration" src="assets/illustrations/warning-circle.svg" alt="" />
          }
          @case ('syncing') {
            <app-loading size="m" inline />
          }
          @case ('image') {
            <img class="photo" [src]="project().imageUrl" alt="" loading="lazy" />
          }
          @case ('house') {
            <i class="iconoir-home-simple house" aria-hidden="true"></i>
          }
          @default {
            <img class="illustration" src="assets/illustrations/no-rvt-synced.svg" alt="" />
          }
        }
      </span>
      <span class="text">
        @if (!failed()) {
          @if (watching()) {
            <span class="edited orvel-notation-s" data-test="project-card-edited">{{
              'project.card.syncing-footer' | translate
            }}</span>
          } @else if (edited(); as edited) {
            <span
              class="edited orvel-notation-s"
              data-test="project-card-edited"
              [tooltip]="edited.tooltip"
              t-delay
              >{{ 'project.card.edited' | translate: { edited: edited.text } }}</span
            >
          }
        }
        @if (isCurrentProject()) {
          <span class="orvel-badge green active" data-test="project-card-active">{{
            'project.card.active-model' | translate
          }}</span>
        }
        <span
          class="name orvel-body-m font-semibold"
          data-test="project-card-name"
          [tooltip]="project().name"
          t-delay
          >{{ project().name }}</span
        >
        @if (failed()) {
          <span class="problem orvel-notation-s" data-test="project-card-error">{{
            'project.card.import-error' | translate
          }}</span>
        } @else if (unreadable()) {
          <span class="problem orvel-notation-s" data-test="project-card-unreadable">{{
            'project.card.status-unreadable' | translate
          }}</span>
        }
      </span>
    </a>
    @if (!failed()) {
      <div class="foot">
        @if (location(); as location) {
          <span class="location orvel-notation-s" data-test="project-card-location"
            ><i class="iconoir-map-pin" aria-hidden="true"></i>{{ location }}</span
          >
        }
        @if (badge(); as badge) {
          <revit-badge [name]="badge.name" [view]="badge.view" />
        } @else if (ifc()) {
          <span class="ifc orvel-notation-s" data-test="project-card-ifc">{{
            'project.card.ifc-model-connected' | translate
          }}</span>
        }
      </div>
    }
  `,
  styles: `
    :host {
      position: relative;
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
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
    :host(.failed) {
      border-color: var(--error-100);
    }
    .link {
      display: flex;
      flex-direction: column;
      gap: 0.75rem;
      min-width: 0;
      color: inherit;
      text-decoration: none;
    }
    /* The whole card leads to the project. */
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
    .picture {
      display: grid;
      place-items: center;
      aspect-ratio: 16 / 9;
      overflow: hidden;
      border-radius: 0.5rem;
      background: var(--beige-40);
    }
    .photo {
      width: 100%;
      height: 100%;
      object-fit: cover;
    }
    .illustration {
      width: 40%;
      max-height: 70%;
    }
    .house {
      font-size: 3rem;
      color: var(--beige-80);
    }
    .text {
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.25rem;
      min-width: 0;
    }
    .edited {
      position: relative;
      z-index: 1;
      color: var(--text-light);
    }
    .name {
      max-width: 100%;
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
    .problem {
      color: var(--error-100);
    }
    .foot {
      position: relative;
      z-index: 1;
      display: flex;
      flex-direction: column;
      align-items: flex-start;
      gap: 0.375rem;
      min-width: 0;
      margin-top: auto;
    }
    .location {
      display: inline-flex;
      align-items: center;
      gap: 0.25rem;
      max-width: 100%;
      color: var(--text-light);
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
    .ifc {
      color: var(--text-light);
    }
  `,
})
export class ProjectsCardComponent {
  readonly project = input.required<Project>();
  readonly isCurrentProject = input(false);

  private readonly statusApi = inject(ImportStatusApiService);
  private readonly timing = inject(IMPORT_WATCH_TIMING);
  private readonly document = inject(DOCUMENT);

  /** The last import failed: from the record, or from what the watch read. */
  protected readonly failed = linkedSignal({
    source: this.project,
    computation: (p) => p.lastImportedStatus === 'ERROR',
  });
  /** The watch ended without a status it could read. */
  protected readonly unreadable = linkedSignal({ source: this.project, computation: () => false });
  /** An import is being watched. */
  protected readonly watching = signal(false);

  protected readonly picture = computed(() =>
    cardPicture(this.project(), this.failed(), this.watching()),
  );
  protected readonly edited = computed(() => {
    const edited = this.project().edited;
    return edited ? { text: editedText(edited), tooltip: editedTooltip(edited) } : null;
  });
  protected readonly location = computed(() => locationText(this.project().location));
  protected readonly badge = computed(() => revitBadge(this.project()));
  protected readonly ifc = computed(() => isIfcModel(this.project()));

  private watch: Subscription | null = null;

  constructor() {
    effect(() => {
      const project = this.project();
      untracked(() => this.watchRunningImport(project));
    });
    inject(DestroyRef).onDestroy(() => this.watch?.unsubscribe());
  }

  private watchRunningImport(project: Project): void {
    if (this.watching()) return;
    const running = (project.activeImports ?? []).find((i) => isActiveImportStatus(i?.status));
    if (!running?.id) return;
    this.watch?.unsubscribe();
    this.watching.set(true);
    this.watch = watchImport(
      () => this.statusApi.getImportStatus(running.id),
      this.timing,
    ).subscribe((event) => this.onWatchEvent(event));
  }

  private onWatchEvent(event: WatchEvent): void {
    if (event.kind === 'unreadable') {
      // Every try failed or stalled: say so rather than spin on.
      this.watching.set(false);
      this.unreadable.set(true);
      return;
    }
    this.failed.set(false);
    this.unreadable.set(false);
    if (isActiveImportStatus(event.status)) return;
    this.watching.set(false);
    if (!isKnownImportStatus(event.status)) {
      // A status this program cannot place: no reload, which would only
      // start the same watch again.
      this.unreadable.set(true);
      return;
    }
    if (event.status === 'ERROR') this.failed.set(true);
    this.document.dispatchEvent(new CustomEvent(FETCH_PROJECTS, { detail: true }));
  }
}
