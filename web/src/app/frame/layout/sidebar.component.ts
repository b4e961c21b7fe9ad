import {
  ChangeDetectionStrategy,
  Component,
  InjectionToken,
  computed,
  inject,
  signal,
} from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterLink, RouterLinkActive } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { filter } from 'rxjs';
import { NativeBridgeService } from '../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { FeatureFlagService } from '../../core/flags/feature-flag.service';
import { InvitationsService } from '../../core/invitations/invitations.service';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { SidebarItemClickedEvent, SidebarItemName } from '../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../core/telemetry/telemetry.service';
import { TooltipDirective } from '../../ui/tooltip/tooltip.directive';
import { SidebarItemComponent } from './sidebar-item.component';

/** The address of the feedback form (an outside form service); null hides the entry. */
export const FEEDBACK_FORM_URL = new InjectionToken<string | null>('FEEDBACK_FORM_URL', {
  providedIn: 'root',
  factory: () => inject(AppConfigService).appConfig?.feedbackFormUrl ?? null,
});

/** The signed-in area's navigation. */
@Component({
  selector: 'app-sidebar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink, RouterLinkActive, TranslatePipe, TooltipDirective, SidebarItemComponent],
  template: `
    <nav class="top">
      @if (showProjects()) {
        <app-sidebar-item
          routerLink="projects"
          routerLinkActive="active"
          data-test="sidebar-projects"
          iconClass="iconoir-city"
          [name]="'sidebar.projects' | translate"
          (click)="clicked('projects')"
        />
      }
      <app-sidebar-item
        routerLink="discover"
        routerLinkActive="active"
        data-test="sidebar-discover"
        iconClass="iconoir-cube"
        [name]="'sidebar.discover' | translate"
        (click)="clicked('discover')"
      />
      <app-sidebar-item
        routerLink="libraries"
        routerLinkActive="active"
        data-test="sidebar-libraries"
        iconClass="iconoir-cloud-upload"
        [name]="'sidebar.libraries' | translate"
        [showIndicator]="librariesNeedAttention()"
        (click)="clicked('library')"
      />
    </nav>
    <div class="bottom">
      @if (feedbackUrl) {
        <button
          type="button"
          class="plain"
          data-test="sidebar-feedback"
          [tooltip]="'sidebar-item.feedback.name' | translate"
          t-placement="right"
          (click)="openFeedback()"
        >
          <app-sidebar-item iconClass="iconoir-circle-spark" [hideLabel]="true" />
        </button>
      }
      <button
        type="button"
        class="plain"
        data-test="sidebar-help"
        [tooltip]="'sidebar-item.help.name' | translate"
        t-placement="right"
        (click)="openHelp()"
      >
        <app-sidebar-item iconClass="iconoir-help-circle" [hideLabel]="true" />
      </button>
    </div>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      justify-content: space-between;
      padding: 1rem 0;
      background: var(--base-00);
    }
    .top,
    .bottom {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 1rem;
    }
    app-sidebar-item {
      cursor: pointer;
    }
    .plain {
      padding: 0;
      border: 0;
      background: none;
      font: inherit;
      cursor: pointer;
    }
  `,
})
export class SidebarComponent {
  private readonly telemetry = inject(TelemetryService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly config = inject(AppConfigService);
  private readonly store = inject(LocalStoreService);
  private readonly invitations = inject(InvitationsService);
  protected readonly feedbackUrl = inject(FEEDBACK_FORM_URL);

  protected readonly showProjects = toSignal(
    inject(FeatureFlagService).getValue$('showProjectsV2', false),
    { initialValue: false },
  );
  /** The stored list changes as pages are visited; it is read again after each navigation. */
  private readonly librariesWithNewFiles = signal(this.store.getSpacesWithNewFiles().length);
  protected readonly librariesNeedAttention = computed(
    () => this.librariesWithNewFiles() > 0 || this.invitations.invitations().length > 0,
  );

  constructor() {
    inject(Router)
      .events.pipe(
        filter((e) => e instanceof NavigationEnd),
        takeUntilDestroyed(),
      )
      .subscribe(() => this.librariesWithNewFiles.set(this.store.getSpacesWithNewFiles().length));
  }

  protected clicked(item: SidebarItemName): void {
    this.telemetry.send(new SidebarItemClickedEvent(item));
  }

  protected openFeedback(): void {
    if (this.feedbackUrl) {
      this.clicked('feedback');
      this.bridge.openExternalUrl(this.feedbackUrl).catch(() => undefined);
    }
  }

  protected openHelp(): void {
    const marketing = this.config.appConfig?.web.marketing;
    if (marketing) {
      this.bridge.openExternalUrl(`${marketing}/design-app/faq`).catch(() => undefined);
    }
  }
}
