import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslatePipe } from '@ngx-translate/core';
import { AuthService } from '../../core/auth/auth.service';
import { NativeBridgeService } from '../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { LocalStoreService } from '../../core/storage/local-store.service';
import { UserProfile } from '../../core/user/user.service';
import { HOST } from '../../host/host';
import { DropdownComponent, DropdownItem } from '../../ui/dropdown/dropdown.component';
import { ModalComponent } from '../../ui/modal/modal.component';
import { TooltipDirective } from '../../ui/tooltip/tooltip.directive';
import { countries } from '../../ui/countries/countries';
import { ReleaseNotesService } from './release-notes.service';

/**
 * The user's settings dialog: account, downloads folder, project location
 * and the changelog.
 */
@Component({
  selector: 'app-profile-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ModalComponent, DropdownComponent, TooltipDirective, TranslatePipe],
  template: `
    <orvel-modal
      [open]="true"
      [title]="'settings' | translate"
      [primaryButton]="done"
      (onClose)="close.emit()"
    >
      <section class="account">
        @if (user().profileImageUrl) {
          <img class="orvel-avatar" [src]="user().profileImageUrl" alt="" />
        }
        <div class="who">
          <p class="orvel-body-m font-semibold">{{ user().firstName }} {{ user().lastName }}</p>
          <p class="orvel-body-s text-light">{{ user().company }}</p>
        </div>
        <div class="account-actions">
          <button type="button" class="orvel-button secondary small" (click)="openAccount()">
            {{ 'account-settings' | translate }}
          </button>
          <button type="button" class="orvel-button secondary small log-out" (click)="logOut()">
            {{ 'log-out' | translate }}
          </button>
        </div>
      </section>

      <section>
        <h3 class="orvel-body-m font-semibold">
          {{ 'profile-settings.download-directory.title' | translate }}
        </h3>
        <p class="orvel-body-s text-light">
          {{ 'profile-settings.download-directory.description' | translate }}
        </p>
        <div class="row">
          <span
            class="path orvel-input"
            [class.error]="directoryMissing()"
            [tooltip]="
              directoryMissing()
                ? ('profile-settings.download-directory.error' | translate)
                : directory()
            "
            ><bdi>{{ directory() }}</bdi></span
          >
          <button
            type="button"
            class="orvel-button secondary small browse"
            [disabled]="browsing()"
            (click)="browse()"
          >
            {{ 'profile-settings.download-directory.browse' | translate }}
          </button>
        </div>
      </section>

      <section>
        <h3 class="orvel-body-m font-semibold">
          {{ 'profile-settings.project-location.title' | translate }}
        </h3>
        <p class="orvel-body-s text-light">
          {{ 'profile-settings.project-location.description' | translate }}
        </p>
        <orvel-dropdown
          class="location"
          enableSearch
          [items]="countryItems()"
          [placeholder]="'profile-settings.project-location.search' | translate"
          (selectedId)="store.setProjectLocation($event)"
        />
      </section>

      <section>
        <h3 class="orvel-body-m font-semibold">
          {{ 'profile-settings.changelog.title' | translate: { version: version() } }}
        </h3>
        <p class="orvel-body-s text-light">
          {{ 'profile-settings.changelog.description' | translate }}
        </p>
        <button type="button" class="orvel-button text small" (click)="openChangelog()">
          {{ 'profile-settings.changelog.visit' | translate }}
        </button>
      </section>

      <div class="footer">
        <button #done type="button" class="orvel-button" (click)="close.emit()">
          {{ 'close' | translate }}
        </button>
      </div>
    </orvel-modal>
  `,
  styles: `
    section {
      display: flex;
      flex-direction: column;
      gap: 0.25rem;
      padding: 1rem 0;
      border-top: 1px solid var(--base-30);
    }
    .account {
      flex-direction: row;
      align-items: center;
      gap: 1rem;
      border-top: 0;
    }
    .who {
      flex: 1;
      min-width: 0;
    }
    .account-actions {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
    }
    .row {
      display: flex;
      gap: 0.5rem;
      align-items: center;
    }
    .path {
      flex: 1;
      min-width: 0;
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
      direction: rtl;
      text-align: left;
    }
    .path.error {
      border-color: var(--error-50);
      color: var(--error-100);
    }
    .location {
      width: 100%;
    }
    .footer {
      display: flex;
      justify-content: flex-end;
      padding-top: 1rem;
    }
  `,
})
export class ProfileSettingsComponent {
  readonly user = input.required<UserProfile>();
  readonly close = output<void>();

  protected readonly store = inject(LocalStoreService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly host = inject(HOST);
  private readonly auth = inject(AuthService);
  private readonly config = inject(AppConfigService);

  protected readonly directory = signal('');
  protected readonly directoryMissing = signal(false);
  protected readonly browsing = signal(false);
  private readonly releaseNotes = inject(ReleaseNotesService);
  protected readonly version = toSignal(this.releaseNotes.version$, { initialValue: '' });
  private readonly countryList = countries();
  protected readonly countryItems = computed<DropdownItem[]>(() => {
    const chosen = this.store.projectLocation();
    return this.countryList.map((c) => ({
      id: c.code,
      text: c.name,
      iconClass: 'iconoir-map-pin',
      selected: c.code === chosen,
    }));
  });

  constructor() {
    void this.loadDirectory();
  }

  /** Opens the folder picker and keeps the chosen folder when it exists and differs. */
  async browse(): Promise<void> {
    this.browsing.set(true);
    try {
      const current = this.directory();
      const chosen = await this.host
        .invoke<string | null>('plugin:dialog|open', {
          directory: true,
          ...(current && !this.directoryMissing() ? { defaultPath: current } : {}),
        })
        .catch(() => null);
      if (!chosen || !(await this.exists(chosen))) {
        return;
      }
      if (chosen === current) {
        this.directoryMissing.set(false);
        return;
      }
      await this.bridge.setDownloadsDirectory(chosen);
      this.directory.set(chosen);
      this.directoryMissing.set(false);
    } catch {
      // The bridge has shown why; the folder stays as it was.
    } finally {
      this.browsing.set(false);
    }
  }

  protected openAccount(): void {
    void this.bridge
      .openExternalUrl(`${this.config.appConfig?.web.accounts}/profile`)
      .catch(() => undefined);
  }

  protected openChangelog(): void {
    void this.releaseNotes.open();
  }

  protected logOut(): void {
    void this.auth.logout();
  }

  private async loadDirectory(): Promise<void> {
    const dir = await this.bridge.getDownloadsDirectory().catch(() => null);
    if (dir === null) {
      return;
    }
    this.directory.set(dir);
    this.directoryMissing.set(!(await this.exists(dir)));
  }

  private exists(path: string): Promise<boolean> {
    return this.host
      .invoke<boolean>('plugin:fs|exists', { path })
      .then((found) => found === true)
      .catch(() => false);
  }
}
