// A page that hosts the library file details for browser tests, with the
// application's own HTTP channel, configuration, translations and toasts.
// The file to open comes from the address, the way a file card hands it
// over: ?library=<id>&file=<id>&name=<file name>.
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import {
  HttpBackend,
  provideHttpClient,
  withNoXsrfProtection,
} from "@angular/common/http";
import {
  Component,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
  signal,
} from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import { provideAnimationsAsync } from "@angular/platform-browser/animations/async";
import { provideRouter } from "@angular/router";
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from "@ngx-translate/core";
import { firstValueFrom } from "rxjs";
import { LibraryFileDetailsComponent } from "../../../web/src/app/areas/libraries/details/library-file-details.component";
import { LibraryFile } from "../../../web/src/app/areas/libraries/library.models";
import { toLibraryFile } from "../../../web/src/app/areas/libraries/library-records";
import { AppConfigService } from "../../../web/src/app/core/config/app-config.service";
import { FLAG_CLIENT_FACTORY } from "../../../web/src/app/core/flags/feature-flag.service";
import { NativeHttpBackend } from "../../../web/src/app/core/http/native-http-backend";
import { BundledTranslationLoader } from "../../../web/src/app/core/i18n/translation-loader";
import { ToasterComponent } from "../../../web/src/app/core/toaster/toaster.component";

const query = new URLSearchParams(location.search);

@Component({
  selector: "details-harness",
  imports: [LibraryFileDetailsComponent, ToasterComponent],
  template: `
    <button id="reopen" (click)="file.set(fileFromAddress())">open</button>
    <output id="closed">{{ closed() }}</output>
    @if (file(); as f) {
      <library-file-details [libraryId]="libraryId" [file]="f" (onClose)="onClose()" />
    }
    <orvel-toaster />
  `,
})
class DetailsHarness {
  readonly libraryId = query.get("library") ?? "";
  readonly file = signal<LibraryFile | null>(this.fileFromAddress());
  readonly closed = signal(0);

  fileFromAddress(): LibraryFile {
    return toLibraryFile({
      id: query.get("file"),
      name: query.get("name"),
      size: Number(query.get("size") ?? 123456),
      revitVersion: query.get("version") ?? "2024",
    });
  }

  onClose(): void {
    this.file.set(null);
    this.closed.update((n) => n + 1);
  }
}

bootstrapApplication(DetailsHarness, {
  providers: [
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
    // No flag service is reachable from the test machine: every flag keeps its default.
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
  ],
}).catch((err) => console.error(err));
