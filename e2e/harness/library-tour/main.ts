// A page that hosts the library tour for browser tests: the elements a
// library page marks as tour steps, at fixed places, and a switch that
// removes the tour the way leaving the page does (and brings it back).
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import {
  Component,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
  signal,
} from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import {
  TranslateService,
  provideTranslateLoader,
  provideTranslateService,
} from "@ngx-translate/core";
import { firstValueFrom } from "rxjs";
import { LibraryTourComponent } from "../../../web/src/app/areas/libraries/tour/library-tour.component";
import { BundledTranslationLoader } from "../../../web/src/app/core/i18n/translation-loader";

@Component({
  selector: "library-tour-harness",
  imports: [LibraryTourComponent],
  // The page never scrolls: the window's size is all there is to clamp into.
  styles: ":host { position: fixed; inset: 0; overflow: hidden; font-family: sans-serif }",
  template: `
    <button id="mount" style="position: absolute; top: 4px; left: 4px" (click)="mounted.set(!mounted())">
      {{ mounted() ? "leave" : "come back" }}
    </button>
    <!-- The header's invite button and the upload button's wrapper, near the right edge. -->
    <button data-tour-step="3" style="position: absolute; top: 64px; left: 1000px; width: 100px; height: 40px">
      Invite
    </button>
    <span
      data-tour-step="1"
      style="position: absolute; top: 64px; left: 1140px; width: 120px; height: 40px; background: #ddd"
      >Upload</span
    >
    <!-- The category list in the sidebar; its height can be changed. -->
    <nav
      id="categories"
      data-tour-step="2"
      style="position: absolute; top: 120px; left: 0; width: 240px; background: #eee"
      [style.height.px]="listHeight()"
    >
      All, Doors, Windows
    </nav>
    <!-- The first recent upload. -->
    <div
      data-tour-step="0"
      style="position: absolute; top: 140px; left: 300px; width: 200px; height: 150px; background: #ccc"
    >
      Oak Door.rfa
    </div>
    @if (mounted()) {
      <app-library-tour />
    }
  `,
})
class LibraryTourHarness {
  readonly mounted = signal(true);
  readonly listHeight = signal(400);

  constructor() {
    // Also reachable while a modal dialog keeps the page from being clicked.
    const page = window as unknown as {
      __LIST_HEIGHT__: (h: number) => void;
      __TOGGLE_TOUR__: () => void;
    };
    page.__LIST_HEIGHT__ = (h) => this.listHeight.set(h);
    page.__TOGGLE_TOUR__ = () => this.mounted.set(!this.mounted());
  }
}

bootstrapApplication(LibraryTourHarness, {
  providers: [
    provideZonelessChangeDetection(),
    provideTranslateService({
      lang: "en",
      fallbackLang: "en",
      loader: provideTranslateLoader(BundledTranslationLoader),
    }),
    provideAppInitializer(() =>
      firstValueFrom(inject(TranslateService).use("en")).then(() => undefined),
    ),
  ],
}).catch((err) => console.error(err));
