// What a test page needs to host the application's components as the
// application does: its HTTP channel, configuration, translations and
// animations, with every feature flag at its default (no flag service is
// reachable from the test machine).
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from "@angular/common/http";
import {
  EnvironmentProviders,
  Provider,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
} from "@angular/core";
import { provideAnimationsAsync } from "@angular/platform-browser/animations/async";
import { provideRouter } from "@angular/router";
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from "@ngx-translate/core";
import { firstValueFrom } from "rxjs";
import { AppConfigService } from "../../web/src/app/core/config/app-config.service";
import { FLAG_CLIENT_FACTORY } from "../../web/src/app/core/flags/feature-flag.service";
import { NativeHttpBackend } from "../../web/src/app/core/http/native-http-backend";
import { BundledTranslationLoader } from "../../web/src/app/core/i18n/translation-loader";

export function appProviders(): (Provider | EnvironmentProviders)[] {
  return [
    provideZonelessChangeDetection(),
    provideRouter([]),
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({
      lang: "en",
      fallbackLang: "en",
      loader: provideTranslateLoader(BundledTranslationLoader),
    }),
    provideAnimationsAsync(),
    {
      provide: FLAG_CLIENT_FACTORY,
      useValue: async () => ({
        getValue: async <T,>(_key: string, defaultValue: T) => defaultValue,
        onConfigChanged: () => () => undefined,
      }),
    },
    provideAppInitializer(() =>
      Promise.all([
        inject(AppConfigService).initialize(),
        firstValueFrom(inject(TranslateService).use("en")),
      ]).then(() => undefined),
    ),
  ];
}
