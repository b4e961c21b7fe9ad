// A page that hosts the library file details for browser tests, with the
// application's own HTTP channel, configuration, translations and toasts.
// The file to open comes from the address, the way a file card hands it
// over: ?library=<id>&file=<id>&name=<file name>.
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import { Component, signal } from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import { LibraryFileDetailsComponent } from "../../../web/src/app/areas/libraries/details/library-file-details.component";
import { LibraryFile } from "../../../web/src/app/areas/libraries/library.models";
import { toLibraryFile } from "../../../web/src/app/areas/libraries/library-records";
import { ToasterComponent } from "../../../web/src/app/core/toaster/toaster.component";
import { appProviders } from "../app-providers";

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

bootstrapApplication(DetailsHarness, { providers: appProviders() }).catch((err) => console.error(err));
