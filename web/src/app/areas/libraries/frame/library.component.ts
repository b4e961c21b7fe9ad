import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterOutlet } from '@angular/router';
import { filter, map } from 'rxjs';
import { LibrariesService } from '../libraries.service';
import { JobsRegistry } from '../upload/jobs-registry.service';
import { UploadPanelComponent } from '../upload/upload-panel.component';

/** The Libraries area frame: the routed page and the upload panel of the library shown. */
@Component({
  selector: 'app-library',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, UploadPanelComponent],
  template: `
    <div class="page"><router-outlet /></div>
    <!-- Jobs of other libraries go on unseen; only the one of the library shown has its panel. -->
    @if (uploadJob(); as job) {
      <library-upload-progress-modal
        class="upload-panel"
        data-upload-panel
        [attr.data-library-id]="job.libraryId"
        [job]="job"
      />
    }
  `,
  styles: `
    :host {
      position: relative;
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    .page {
      flex: 1;
      min-height: 0;
      display: flex;
      flex-direction: column;
    }
    .page > ::ng-deep :not(router-outlet) {
      flex: 1;
      min-height: 0;
    }
    .upload-panel {
      position: absolute;
      right: 1.5rem;
      bottom: 1.5rem;
      z-index: 20;
    }
  `,
})
export class LibraryComponent {
  private readonly libraries = inject(LibrariesService);
  private readonly router = inject(Router);
  private readonly registry = inject(JobsRegistry);

  /** The library whose page is shown, read again after every navigation. */
  protected readonly libraryId = toSignal(
    this.router.events.pipe(
      filter((e) => e instanceof NavigationEnd),
      map(() => this.libraries.getCurrentLibraryId()),
    ),
    { initialValue: this.libraries.getCurrentLibraryId() },
  );

  /** The first job of the library shown, running or finished. */
  protected readonly uploadJob = computed(() => {
    const id = this.libraryId();
    return id ? (this.registry.jobs().find((j) => j.libraryId === id) ?? null) : null;
  });
}
