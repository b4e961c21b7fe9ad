import { ChangeDetectionStrategy, Component, inject, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';
import { NativeBridgeService } from '../../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ModalComponent } from '../../../ui/modal/modal.component';
import { ProjectGoToQuevantLinkClickedEvent, ProjectTelemetryService } from '../project-telemetry';

/** Explains that the figures come from the second product and opens the project there. */
@Component({
  selector: 'quevant-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, TranslatePipe],
  template: `
    <orvel-modal
      [open]="open()"
      topImage="assets/illustrations/quevant-modal.png"
      [title]="'project.overview.quevant-modal.title' | translate"
      [descriptionHtml]="
        ('project.overview.quevant-modal.description-1' | translate) +
        ' <br/><br/> ' +
        ('project.overview.quevant-modal.description-2' | translate)
      "
      [primaryButton]="primary"
      (onClose)="closed.emit()"
    >
      <div class="actions">
        <button type="button" class="orvel-button secondary medium" (click)="closed.emit()">
          {{ 'project.overview.quevant-modal.secondary' | translate }}
        </button>
        <button #primary type="button" class="orvel-button medium" (click)="openInQuevant()">
          <i class="iconoir-open-in-browser" aria-hidden="true"></i>
          {{ 'project.overview.quevant-modal.primary' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    .actions {
      display: flex;
      justify-content: flex-end;
      gap: 0.75rem;
      margin-top: 1.5rem;
    }
  `,
})
export class QuevantDialogComponent {
  readonly open = input(false);
  readonly projectId = input.required<string>();
  readonly closed = output<void>();

  private readonly bridge = inject(NativeBridgeService);
  private readonly config = inject(AppConfigService);
  private readonly telemetry = inject(ProjectTelemetryService);

  protected openInQuevant(): void {
    const base = (this.config.appConfig?.web.quevant ?? '').replace(/\/+$/, '');
    // The bridge reports a failure itself.
    void this.bridge
      .openExternalUrl(`${base}/project/${encodeURIComponent(this.projectId())}`)
      .catch(() => undefined);
    this.telemetry.send(new ProjectGoToQuevantLinkClickedEvent(this.projectId()));
  }
}
