import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute, NavigationEnd, Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { filter, map } from 'rxjs';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';
import { LibrariesService } from '../libraries.service';
import { hasPermission } from '../library.models';
import { LibraryNavbarInviteClickedEvent } from '../library-telemetry';

/** Opens the library settings to invite people, when the member may. */
@Component({
  selector: 'app-invite-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, TooltipDirective],
  host: { 'data-tour-step': '3' },
  template: `
    <!-- A disabled button takes no hover: the tooltip sits on a wrapper. -->
    <span
      class="wrap"
      [tooltip]="allowed() ? null : ('navbar.invite.no-permissions' | translate)"
      t-placement="bottom"
    >
      <button
        type="button"
        class="orvel-button secondary small"
        data-test="invite-button"
        [disabled]="!allowed()"
        (click)="invite()"
      >
        <i class="iconoir-plus"></i>
        {{ 'invite' | translate }}
      </button>
    </span>
  `,
  styles: `
    :host,
    .wrap {
      display: inline-flex;
    }
  `,
})
export class InviteButtonComponent {
  private readonly libraries = inject(LibrariesService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly telemetry = inject(TelemetryService);

  /** The library of the page shown, read again after every navigation. */
  private readonly libraryId = toSignal(
    this.router.events.pipe(
      filter((e) => e instanceof NavigationEnd),
      map(() => this.libraries.getCurrentLibraryId()),
    ),
    { initialValue: this.libraries.getCurrentLibraryId() },
  );

  protected readonly allowed = computed(() => {
    const id = this.libraryId();
    const library = this.libraries.libraries().find((l) => l.id === id);
    return hasPermission(library, 'invitation.read');
  });

  protected invite(): void {
    const id = this.libraryId();
    if (!id || !this.allowed()) return;
    this.telemetry.send(new LibraryNavbarInviteClickedEvent(id));
    void this.router.navigate(['settings'], { relativeTo: this.route });
  }
}
