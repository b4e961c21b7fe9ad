import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { ProjectStore } from '../project/project.store';
import { ProjectClimateSourceClickedEvent, ProjectTelemetryService } from '../project-telemetry';
import { DataSource } from '../project.models';
import { dynamicDecimal } from './figures';
import { HelpTooltipPipe } from './help-tooltip';
import { SourcesListComponent } from './sources-list.component';

type SourceKind = 'generic' | 'specific';

const share = (s: DataSource) => (Number.isFinite(s.percentage) ? s.percentage : 0);
const sum = (list: DataSource[]) => list.reduce((total, s) => total + share(s), 0);

/** The carbon data sources of a project, category or type: generic merged, specific one by one. */
@Component({
  selector: 'climate-data-sources',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [HelpTooltipPipe, ModalComponent, SourcesListComponent, TooltipDirective, TranslatePipe],
  template: `
    <div class="card">
      <header>
        <h3 class="orvel-heading-s">{{ 'project.overview.climate-data-sources' | translate }}</h3>
        <i
          class="iconoir-help-circle help"
          [tooltip]="'tooltip.climate-data-sources.header' | translate"
          [t-html]="
            'tooltip.climate-data-sources.header'
              | translate
              | helpTooltip: ('tooltip.climate-data-sources.content' | translate)
          "
          aria-hidden="true"
        ></i>
      </header>
      @if (isLoading()) {
        <div class="placeholder" aria-busy="true">
          @for (row of [1, 2, 3]; track row) {
            <div class="pulse"></div>
          }
        </div>
      } @else if (generic().length || specific().length) {
        @if (generic().length) {
          <h4 class="group-title orvel-body-s text-light">
            {{ 'project.overview.climate-data-sources.title-generic-1' | translate }}
          </h4>
          <sources-list
            class="generic"
            [sources]="
              mergedGeneric('project.overview.climate-data-sources.title-generic-2' | translate)
            "
            (pressed)="openDialog('generic')"
          />
        }
        @if (specific().length) {
          <h4 class="group-title orvel-body-s text-light">
            {{ 'project.overview.climate-data-sources.title-specific' | translate }}
          </h4>
          <sources-list
            class="specific"
            [sources]="specific()"
            (pressed)="openDialog('specific')"
          />
        }
      } @else {
        <div class="empty">
          <img src="assets/illustrations/earth.svg" alt="" width="96" height="96" />
          <p class="orvel-body-s text-light">
            {{ 'project.overview.climate-data-sources.no-data' | translate }}
          </p>
        </div>
      }
    </div>

    <orvel-modal
      [open]="dialog() !== null"
      [title]="
        (dialog() === 'generic'
          ? 'project.overview.climate-data-sources.title-generic-2'
          : 'project.overview.climate-data-sources.specific.title'
        ) | translate
      "
      [description]="
        (dialog() === 'generic'
          ? 'project.overview.generic-data.description'
          : 'project.overview.specific-data.description'
        ) | translate
      "
      [primaryButton]="done"
      (onClose)="dialog.set(null)"
    >
      @if (dialog(); as kind) {
        <h4 class="list-title orvel-body-m">
          {{
            'project.overview.climate-data-sources.list-title.' + kind
              | translate: { percentage: dialogShare() }
          }}
        </h4>
        <sources-list [sources]="dialogSources()" [pressable]="false" />
      }
      <div class="actions">
        <button
          #done
          type="button"
          class="orvel-button secondary medium"
          (click)="dialog.set(null)"
        >
          {{ 'close' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    :host {
      display: block;
    }
    .card {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      padding: 1.25rem;
      border-radius: 0.75rem;
      background: var(--base-00);
      box-shadow: var(--shadow-xs);
    }
    header {
      display: flex;
      align-items: center;
      gap: 0.375rem;
    }
    .help {
      color: var(--base-60);
      cursor: help;
    }
    .group-title {
      margin-top: 0.5rem;
    }
    .empty {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.5rem;
      padding: 1rem 0;
      text-align: center;
    }
    .placeholder {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    .pulse {
      height: 2.5rem;
      border-radius: 0.5rem;
      background: var(--base-20);
      animation: pulse 1.5s ease-in-out infinite;
    }
    @keyframes pulse {
      50% {
        opacity: 0.5;
      }
    }
    .list-title {
      margin: 1rem 0 0.5rem;
      font-weight: 500;
    }
    .actions {
      display: flex;
      justify-content: flex-end;
      margin-top: 1.5rem;
    }
  `,
})
export class ClimateDataSourcesComponent {
  readonly sourcesList = input<DataSource[] | null | undefined>([]);
  readonly isLoading = input(false);

  private readonly telemetry = inject(ProjectTelemetryService);
  private readonly store = inject(ProjectStore, { optional: true });

  protected readonly dialog = signal<SourceKind | null>(null);

  private readonly sources = computed(() =>
    (this.sourcesList() ?? []).filter((s): s is DataSource => !!s && typeof s === 'object'),
  );
  protected readonly generic = computed(() => this.sources().filter((s) => s.generic));
  protected readonly specific = computed(() => this.sources().filter((s) => !s.generic));
  protected mergedGeneric(name: string): DataSource[] {
    return [{ name, percentage: sum(this.generic()), generic: true }];
  }
  protected readonly dialogSources = computed(() =>
    this.dialog() === 'generic' ? this.generic() : this.specific(),
  );
  protected readonly dialogShare = computed(() =>
    dynamicDecimal(Math.abs(sum(this.dialogSources())) * 100),
  );

  protected openDialog(kind: SourceKind): void {
    this.dialog.set(kind);
    this.telemetry.send(
      new ProjectClimateSourceClickedEvent(this.store?.project()?.id ?? '', kind),
    );
  }
}
