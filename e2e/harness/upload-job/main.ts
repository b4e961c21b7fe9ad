// A page that runs library upload jobs for browser tests: the application's
// upload service, jobs registry, HTTP channel and configuration, with the
// real upload worker (bundled beside this page as /worker.js). Files are
// made in the page so their bytes never cross the test's channel; the test
// drives the jobs and reads their state through window.__uploads.
// The framework's own packages ship partly compiled; this links them at load.
import "@angular/compiler";
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from "@angular/common/http";
import {
  Component,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
} from "@angular/core";
import { bootstrapApplication } from "@angular/platform-browser";
import { provideRouter } from "@angular/router";
import { provideTranslateService } from "@ngx-translate/core";
import { JobsRegistry } from "../../../web/src/app/areas/libraries/upload/jobs-registry.service";
import {
  UPLOAD_WORKER_FACTORY,
  UploadService,
} from "../../../web/src/app/areas/libraries/upload/upload.service";
import { AppConfigService } from "../../../web/src/app/core/config/app-config.service";
import { FLAG_CLIENT_FACTORY } from "../../../web/src/app/core/flags/feature-flag.service";
import { NativeHttpBackend } from "../../../web/src/app/core/http/native-http-backend";
import { RevitConnectionService } from "../../../web/src/app/core/revit/revit-connection.service";
import { ToasterService } from "../../../web/src/app/core/toaster/toaster.service";

/** `size` bytes that differ from name to name; the test computes the same. */
function makeFile(name: string, size: number): File {
  const bytes = new Uint8Array(size);
  let x = 7;
  for (const c of name) x = (x * 31 + c.charCodeAt(0)) >>> 0;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return new File([bytes], name);
}

@Component({
  selector: "upload-job-harness",
  template: `<p data-test="ready">ready</p>`,
})
class UploadJobHarness {
  private readonly uploads = inject(UploadService);
  private readonly registry = inject(JobsRegistry);
  private readonly toaster = inject(ToasterService);
  private readonly revit = inject(RevitConnectionService);

  constructor() {
    Object.assign(window, {
      __uploads: {
        /** Resolves once the job is registered (or refused). */
        upload: (libraryId: string, files: [string, number][], skipped: string[] = []) =>
          this.uploads.upload(libraryId, {
            files: files.map(([name, size]) => makeFile(name, size)),
            skipped: skipped.map((name) => ({
              name,
              message: "upload.report.skipped.unsupported-filetype",
            })),
          }),
        revitReady: () => this.revit.currentInstance() !== null,
        state: () => this.state(),
        start: (jobId: string) => void this.registry.getJob(jobId)?.start(),
        cancel: (jobId: string) => this.registry.getJob(jobId)?.cancel(),
      },
    });
  }

  private state() {
    return {
      jobs: this.registry.getJobs().map((job) => ({
        id: job.id,
        libraryId: job.libraryId,
        started: job.started(),
        completed: job.completed(),
        stageIndex: job.currentStageIndex(),
        stages: job.stages.map((s) => ({ name: s.name, state: s.state(), progress: s.progress() })),
        report: job.report(),
      })),
      toasts: this.toaster.toasts().map((t) => ({ type: t.type, title: String(t.title) })),
    };
  }
}

bootstrapApplication(UploadJobHarness, {
  providers: [
    provideZonelessChangeDetection(),
    provideRouter([]),
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({ lang: "en", fallbackLang: "en" }),
    {
      provide: UPLOAD_WORKER_FACTORY,
      useValue: () => new Worker("/worker.js", { type: "module" }),
    },
    // No flag service is reachable from the test machine: every flag keeps its default.
    {
      provide: FLAG_CLIENT_FACTORY,
      useValue: async () => ({
        getValue: async <T>(_key: string, defaultValue: T) => defaultValue,
        onConfigChanged: () => () => undefined,
      }),
    },
    provideAppInitializer(() => inject(AppConfigService).initialize()),
  ],
}).catch((err) => console.error(err));
