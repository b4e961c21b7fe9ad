import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterOutlet } from '@angular/router';
import { filter, map } from 'rxjs';
import { LibrariesService } from '../libraries.service';

/** The Libraries area frame: the routed page and the upload panel of the library shown. */
@Component({
  selector: 'app-library',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet],
  template: `
    <div class="page"><router-outlet /></div>
    <!-- The upload panel of the library shown goes here once uploads exist. -->
    @if (libraryId(); as id) {
      <div class="upload-panel" data-upload-panel [attr.data-library-id]="id"></div>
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
    }
  `,
})
export class LibraryComponent {
  private readonly libraries = inject(LibrariesService);
  private readonly router = inject(Router);

  /** The library whose page is shown, read again after every navigation. */
  protected readonly libraryId = toSignal(
    this.router.events.pipe(
      filter((e) => e instanceof NavigationEnd),
      map(() => this.libraries.getCurrentLibraryId()),
    ),
    { initialValue: this.libraries.getCurrentLibraryId() },
  );
}
