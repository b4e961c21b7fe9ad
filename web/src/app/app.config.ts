import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import {
  ApplicationConfig,
  EnvironmentProviders,
  ErrorHandler,
  Provider,
  inject,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideAnimationsAsync } from '@angular/platform-browser/animations/async';
import { provideRouter, withComponentInputBinding, withRouterConfig } from '@angular/router';
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { AppErrorHandler } from './app-error-handler';
import { LibraryStorageService } from './areas/libraries/library-storage.service';
import { routes } from './app.routes';
import { AppConfigService } from './core/config/app-config.service';
import { NativeHttpBackend } from './core/http/native-http-backend';
import { BundledTranslationLoader } from './core/i18n/translation-loader';
import { MAIN_WINDOW_RESIZE } from './core/telemetry/app-telemetry.service';
import { LibraryStorageSource } from './core/library-storage/library-storage-source';
import { CurrentUserSource } from './core/telemetry/current-user';
import { WindowResizeService } from './core/window/window-resize.service';
import { UserService } from './core/user/user.service';
import { ToasterComponent } from './core/toaster/toaster.component';
import { TitleBarComponent } from './frame/title-bar/title-bar.component';
import { MODAL_FRAME_COMPONENTS } from './ui/modal/modal-frame';

/** Everything the application runs with, apart from its start-up step. */
export const appProviders: (Provider | EnvironmentProviders)[] = [
  provideBrowserGlobalErrorListeners(),
  // Views follow signals, events and the async pipe; no zone patches the browser's APIs.
  provideZonelessChangeDetection(),
  provideRouter(
    routes,
    withComponentInputBinding(),
    withRouterConfig({ paramsInheritanceStrategy: 'always' }),
  ),
  // No cookies travel through the native channel, so there is no XSRF cookie to echo.
  provideHttpClient(withNoXsrfProtection()),
  { provide: HttpBackend, useExisting: NativeHttpBackend },
  provideTranslateService({
    lang: 'en',
    fallbackLang: 'en',
    loader: provideTranslateLoader(BundledTranslationLoader),
  }),
  provideAnimationsAsync(),
  { provide: ErrorHandler, useClass: AppErrorHandler },
  { provide: CurrentUserSource, useExisting: UserService },
  // The own library's space, which the libraries area keeps.
  { provide: LibraryStorageSource, useExisting: LibraryStorageService },
  {
    provide: MAIN_WINDOW_RESIZE,
    useFactory: () => inject(WindowResizeService).resize$,
  },
  // A modal's backdrop covers the window: it shows its own title bar and toasts above it.
  { provide: MODAL_FRAME_COMPONENTS, useValue: [TitleBarComponent, ToasterComponent] },
];

export const appConfig: ApplicationConfig = {
  providers: [
    ...appProviders,
    // No component is created before the host has handed out the configuration
    // and the translation table is in place.
    provideAppInitializer(() =>
      Promise.all([
        inject(AppConfigService)
          .initialize()
          .then(() => performance.mark('vd:config-read')),
        // Pages show the keys rather than not starting at all.
        firstValueFrom(inject(TranslateService).use('en'))
          .then(() => performance.mark('vd:translations-read'))
          .catch((err) => console.error('Could not load the translations:', err)),
      ]).then(() => undefined),
    ),
  ],
};
