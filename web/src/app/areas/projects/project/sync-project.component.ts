import {
  ChangeDetectionStrategy,
  Component,
  booleanAttribute,
  computed,
  effect,
  inject,
  input,
  linkedSignal,
  output,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { NgComponentOutlet } from '@angular/common';
import { FRAME_WIDGETS } from '../../../core/frame-widgets';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { DropdownComponent } from '../../../ui/dropdown/dropdown.component';
import { ModalComponent, StepperConfig } from '../../../ui/modal/modal.component';
import { ProjectSyncStatus } from '../project.models';
import { ProjectSyncService } from './project-sync.service';
import { countdownAfter, SUCCESS_COUNTDOWN_S, viewChoices } from './sync-status';

interface Frame {
  title?: string;
  description?: string;
  topImage?: string;
  iconClass?: string;
  iconBackground?: string;
}

const FRAMES: Record<ProjectSyncStatus, Frame> = {
  RevitNotRunning: {
    title: 'project.sync-dialog.revit-not-running.title',
    description: 'project.sync-dialog.revit-not-running.description',
    topImage: 'assets/illustrations/ups.svg',
  },
  ActiveProjectMissing: {
    title: 'project.sync-dialog.active-project-missing.title',
    description: 'project.sync-dialog.active-project-missing.description',
    topImage: 'assets/illustrations/code-serve-data.svg',
  },
  NotStarted: {},
  InProgress: {
    title: 'project.sync-dialog.in-progress.title',
    description: 'project.sync-dialog.in-progress.description',
    iconClass: 'iconoir-refresh-double spin',
    iconBackground: 'var(--base-30)',
  },
  Success: {
    title: 'project.sync-dialog.success.title',
    description: 'project.sync-dialog.success.description',
    iconClass: 'iconoir-check',
    iconBackground: 'var(--success-00)',
  },
  Error: {
    title: 'project.sync-dialog.error.title',
    description: 'project.sync-dialog.error.description',
    iconClass: 'iconoir-web-window-xmark',
    iconBackground: 'var(--error-00)',
  },
};

/**
 * The sync dialog: from Revit's state to a chosen 3D view, through the
 * export, to its result. Shown while it exists; any close resets the status.
 */
@Component({
  selector: 'sync-project',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, DropdownComponent, NgComponentOutlet, TranslatePipe],
  template: `
    <orvel-modal
      open
      data-test="sync-dialog"
      [attr.data-status]="status()"
      [class]="
        status() === 'RevitNotRunning' || status() === 'ActiveProjectMissing' ? 'centred' : ''
      "
      [title]="frame().title ? (frame().title! | translate) : ''"
      [description]="description()"
      [topImage]="frame().topImage"
      [iconClass]="frame().iconClass"
      [iconBackground]="frame().iconBackground"
      [disableClose]="status() === 'InProgress' || status() === 'Success'"
      [stepperConfig]="stepper()"
      [primaryButton]="primary"
      (onClose)="closed()"
    >
      @switch (status()) {
        @case ('NotStarted') {
          <div class="instance">
            <ng-container *ngComponentOutlet="frameWidgets?.revitDropdown ?? null" />
          </div>
          <h2 class="orvel-heading-s">{{ 'project.sync-dialog.title' | translate }}</h2>
          <p class="orvel-body-m text-light">{{ 'project.sync-dialog.description' | translate }}</p>
          <orvel-dropdown
            class="views"
            data-test="view-chooser"
            enableSearch
            truncateItemText
            baseClass="base orvel-button secondary"
            [items]="views()"
            [placeholder]="'project.sync-dialog.view-placeholder' | translate"
            [disabled]="!hasDocument()"
            [errorMessage]="hasDocument() ? '' : ('project.sync-dialog.error.no-file' | translate)"
            (selectedId)="chooseView($event)"
          />
          <div class="info-box">
            <p class="orvel-sub-title-s">
              <i class="iconoir-light-bulb"></i>
              {{ 'project.sync-dialog.info-box.title' | translate }}
            </p>
            <p class="orvel-body-s text-light">
              {{ 'project.sync-dialog.info-box.paragraph' | translate }}
            </p>
          </div>
          <p class="orvel-body-s text-light note">{{ 'project.sync-dialog.info-2' | translate }}</p>
        }
        @case ('Error') {
          @if (sync.errorMessage()) {
            <pre class="error-text" data-test="sync-error">{{ sync.errorMessage() }}</pre>
          }
        }
        @case ('Success') {
          <p class="orvel-body-s text-light countdown" data-test="countdown">
            {{ 'project.sync-dialog.success.countdown' | translate: { countdown: countdown() } }}
          </p>
        }
      }
      <button
        #primary
        type="button"
        class="orvel-button primary"
        data-test="sync-primary"
        [hidden]="!primaryLabel()"
        [class.loading]="status() === 'RevitNotRunning' && sync.loadingRevit()"
        [disabled]="
          (status() === 'NotStarted' && (!hasDocument() || !chosenView())) ||
          (status() === 'RevitNotRunning' && sync.loadingRevit())
        "
        (click)="primaryAction()"
      >
        {{ primaryLabel() ? (primaryLabel()! | translate) : '' }}
      </button>
    </orvel-modal>
  `,
  styles: `
    :host ::ng-deep orvel-modal.centred dialog {
      text-align: center;
    }
    :host ::ng-deep .spin {
      display: inline-block;
      animation: sync-spin 2s linear infinite;
    }
    @keyframes sync-spin {
      to {
        transform: rotate(360deg);
      }
    }
    .instance {
      margin-bottom: 1rem;
    }
    .views {
      display: block;
      margin: 1rem 0;
    }
    /* The chooser spans the dialog, its arrow at the far end. */
    .views ::ng-deep .wrapper > button {
      width: 100%;
      justify-content: space-between;
    }
    .info-box {
      padding: 0.75rem 1rem;
      border-radius: 0.5rem;
      background: var(--beige-40);
    }
    .note {
      margin: 1rem 0;
    }
    .error-text {
      margin-bottom: 1rem;
      padding: 0.75rem;
      border-radius: 0.5rem;
      background: var(--base-20);
      font-family: var(--font-mono);
      font-size: 0.8125rem;
      white-space: pre-wrap;
      overflow-wrap: anywhere;
      text-align: left;
    }
    .countdown {
      margin-bottom: 1rem;
    }
    button[data-test='sync-primary'] {
      width: 100%;
    }
  `,
})
export class SyncProjectComponent {
  /** The frame's own widgets; absent when the page is shown without the frame. */
  protected readonly frameWidgets = inject(FRAME_WIDGETS, { optional: true });
  protected readonly sync = inject(ProjectSyncService);
  private readonly translate = inject(TranslateService);

  readonly projectId = input.required<string>();
  readonly showStepper = input(false, { transform: booleanAttribute });
  readonly onClose = output<void>();

  private readonly modal = viewChild.required(ModalComponent);

  protected readonly status = this.sync.revitSyncProgressStatus;
  protected readonly frame = computed(() => FRAMES[this.status()]);
  protected readonly hasDocument = computed(() => !!this.sync.instance()?.activeDocument);
  protected readonly description = computed(() => {
    const key = this.frame().description;
    // An error without a message has nothing to explain beyond its title.
    if (!key || (this.status() === 'Error' && !this.sync.errorMessage())) {
      return '';
    }
    return this.translate.instant(key) as string;
  });
  protected readonly stepper = computed<StepperConfig | null>(() =>
    this.showStepper()
      ? {
          steps: [
            this.translate.instant('project.create-dialog.step-1') as string,
            this.translate.instant('project.create-dialog.step-2') as string,
          ],
          activeStep: 1,
        }
      : null,
  );

  /** Refilled from the current instance's views each time it changes. */
  protected readonly views = computed(() => viewChoices(this.sync.instance()));
  protected readonly chosenView = linkedSignal(() => this.views().find((v) => v.selected) ?? null);

  protected readonly primaryLabel = computed(() => {
    switch (this.status()) {
      case 'RevitNotRunning':
        return 'project.sync-dialog.revit-not-running.cta';
      case 'NotStarted':
        return 'project.sync-dialog.primary';
      case 'Success':
        return 'project.sync-dialog.success.cta';
      default:
        return null;
    }
  });

  protected readonly countdown = signal(SUCCESS_COUNTDOWN_S);

  constructor() {
    // Counts down on success and then closes; any other status stops the count.
    effect((onCleanup) => {
      if (this.status() !== 'Success') {
        return;
      }
      let ticks = 0;
      untracked(() => this.countdown.set(SUCCESS_COUNTDOWN_S));
      const tick = setInterval(() => {
        const left = countdownAfter(++ticks);
        if (left === null) {
          clearInterval(tick);
          this.modal().close();
        } else {
          this.countdown.set(left);
        }
      }, 1000);
      onCleanup(() => clearInterval(tick));
    });
  }

  protected chooseView(id: string): void {
    this.chosenView.set(this.views().find((v) => v.id === id) ?? null);
  }

  protected primaryAction(): void {
    switch (this.status()) {
      case 'RevitNotRunning':
        void this.sync.launchRevit();
        break;
      case 'NotStarted':
        void this.sync.startExport(this.chosenView(), this.projectId());
        break;
      case 'Success':
        this.modal().close();
        break;
    }
  }

  protected closed(): void {
    this.sync.resetStatus();
    this.onClose.emit();
  }
}
