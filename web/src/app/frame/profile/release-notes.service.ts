import { Injectable, inject } from '@angular/core';
import { Observable, defer, shareReplay } from 'rxjs';
import { NativeBridgeService } from '../../core/bridge/native-bridge.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { HOST } from '../../host/host';

export const CHANGELOG_PATH = '/design-app/changelog';

/** The application's version and its public changelog. */
@Injectable({ providedIn: 'root' })
export class ReleaseNotesService {
  private readonly host = inject(HOST);
  private readonly bridge = inject(NativeBridgeService);
  private readonly config = inject(AppConfigService);

  /**
   * The version the shell reports, asked for once. When the shell cannot say,
   * the text is empty rather than an error in the page.
   */
  readonly version$: Observable<string> = defer(() =>
    this.host.invoke<string>('plugin:app|version').then(
      (version) => (version == null ? '' : String(version)),
      (err) => {
        console.error('Could not read the application version:', err);
        return '';
      },
    ),
  ).pipe(shareReplay(1));

  /**
   * Opens the changelog in the user's browser. A failure is already shown
   * and recorded by the bridge, so it ends here.
   */
  async open(): Promise<void> {
    const marketing = this.config.appConfig?.web.marketing;
    if (!marketing) {
      console.error('The changelog address is unknown: no configuration');
      return;
    }
    await this.bridge.openExternalUrl(marketing + CHANGELOG_PATH).catch(() => undefined);
  }
}
