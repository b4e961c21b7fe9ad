import { Injectable, inject } from '@angular/core';
import { Observable, from } from 'rxjs';
import { AccessToken, parseAccessToken } from '../../host/access-token';
import { HostCommand } from '../../host/commands';
import { HOST, HostEvent } from '../../host/host';
import { GetRevitInstanceDto, NativeEventName, RevitView } from '../../host/native-types';
import { AppConfig, parseAppConfig } from '../config/app-config.service';
import { redactArgs } from '../http/redact';
import { AppInsightsService } from '../telemetry/app-insights.service';
import { ToasterService } from '../toaster/toaster.service';
import { uuidV4 } from '../uuid';
import { errorText } from '../error-text';

/** The name command failures are recorded against in telemetry. */
export const NATIVE_HOST_TARGET = 'vandrel-desktop-host';

type Args = Record<string, unknown>;

/**
 * The program's own commands (`HOST_COMMANDS`), one method each. Every call goes through `invokeAndLog`, so a
 * rejection is always written to the console and to telemetry; the commands
 * a user starts directly also show the rejection as an alert toast.
 */
@Injectable({ providedIn: 'root' })
export class NativeBridgeService {
  private readonly host = inject(HOST);
  private readonly insights = inject(AppInsightsService);
  private readonly toaster = inject(ToasterService);

  exportProject(id: string, instanceId: string, view: RevitView, projectId: string): Promise<null> {
    return this.invokeAndLog('export_revit_project', { id, instanceId, view, projectId }, true);
  }

  showApp(): Promise<null> {
    return this.invokeAndLog('show_app', {});
  }

  /** Resolves with the token's JSON text. */
  login(): Promise<string> {
    return this.invokeAndLog('login', {}, true);
  }

  logout(): Promise<null> {
    return this.invokeAndLog('logout', {}, true);
  }

  register(): Promise<null> {
    return this.invokeAndLog('register', {}, true);
  }

  /** Emits the saved file's path. */
  downloadFile$(url: string, fileName: string, id: string, anonymous = false): Observable<string> {
    return from(this.invokeAndLog<string>('download_file', { url, fileName, id, anonymous }));
  }

  getDownloadsDirectory(): Promise<string> {
    return this.invokeAndLog('get_downloads_directory', {}, true);
  }

  setDownloadsDirectory(path: string): Promise<null> {
    return this.invokeAndLog('set_downloads_directory', { path }, true);
  }

  /** Shows no toast of its own: the caller says which folder could not be opened. */
  openDownloadsDirectory(): Promise<null> {
    return this.invokeAndLog('open_downloads_directory', {});
  }

  openExternalUrl(url: string): Promise<null> {
    return this.invokeAndLog('open_external_url', { url }, true);
  }

  getProjectFilePath(projectId: string): Promise<string | null> {
    return this.invokeAndLog('get_project_file_path', { projectId });
  }

  setProjectFilePath(projectId: string, filePath: string): Promise<null> {
    return this.invokeAndLog('set_project_file_path', { projectId, filePath });
  }

  launchRevit(version: number): Promise<null> {
    return this.invokeAndLog('launch_revit', { version }, true);
  }

  getRevitInstances(): Observable<GetRevitInstanceDto[]> {
    return from(this.invokeAndLog<GetRevitInstanceDto[]>('get_revit_instances', {}, true));
  }

  /** `types` left out loads the whole family. */
  loadRevitFamily$(
    id: string,
    url: string,
    fileName: string,
    instanceId: string,
    types?: string[],
    anonymous = false,
  ): Observable<null> {
    return from(
      this.invokeAndLog<null>('load_revit_family', {
        id,
        url,
        fileName,
        types,
        instanceId,
        anonymous,
      }),
    );
  }

  openRevitFile(url: string, fileName: string, anonymous = false): Promise<null> {
    return this.invokeAndLog('open_revit_file', { url, fileName, anonymous });
  }

  processJob(id: string, instanceId: string, libraryId: string, jobId: string): Promise<null> {
    return this.invokeAndLog('process_job', { id, instanceId, libraryId, jobId });
  }

  cancelProcessJob(id: string, instanceId: string, jobId: string): Promise<null> {
    return this.invokeAndLog('cancel_process_job', { id, instanceId, jobId });
  }

  /** Emits the parsed configuration, or null when its text is unusable. */
  getAppConfig(): Observable<AppConfig | null> {
    return from(
      this.invokeAndLog<string>('get_app_config', {}).then((text) => parseAppConfig(text)),
    );
  }

  /** Resolves with the parsed token; null when the text holds no usable token. */
  getToken(): Promise<AccessToken | null> {
    return this.invokeAndLog<string>('get_token', {}).then((text) => parseAccessToken(text));
  }

  /** Listens to a native event; views follow whatever signals the callback sets. */
  listen<T>(event: NativeEventName, cb: (e: HostEvent<T>) => void): Promise<() => void> {
    return this.host.listen<T>(event, cb);
  }

  /**
   * Invokes a command and hands back the very promise of the call. A
   * rejection is also logged (console and a telemetry dependency record)
   * and, with `showToast`, shown as an alert toast with the raw text. The
   * recorded arguments lose the query of any address they carry.
   */
  invokeAndLog<T>(command: HostCommand, args: Args, showToast = false): Promise<T> {
    const id = typeof args['id'] === 'string' && args['id'] !== '' ? args['id'] : uuidV4();
    const startTime = new Date();
    const call = this.host.invoke<T>(command, args);
    call.catch((err: unknown) => {
      const text = errorText(err);
      console.error('error calling ' + command, err);
      this.insights.logDependency({
        id,
        name: command,
        responseCode: 500,
        success: false,
        type: 'invoke',
        target: NATIVE_HOST_TARGET,
        properties: { 'ai.operation.id': id, error: text, args: JSON.stringify(redactArgs(args)) },
        startTime,
        duration: Date.now() - startTime.getTime(),
      });
      if (showToast) {
        this.toaster.showToast({ type: 'alert', title: 'Error', body: text });
      }
    });
    return call;
  }
}
