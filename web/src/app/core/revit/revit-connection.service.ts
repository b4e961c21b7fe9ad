import { Injectable, computed, inject } from '@angular/core';
import { Observable, filter, map } from 'rxjs';
import { HOST } from '../../host/host';
import { GetRevitInstanceDto } from '../../host/native-types';
import { NativeBridgeService } from '../bridge/native-bridge.service';
import { AppConfigService } from '../config/app-config.service';
import { SignalState } from '../signal-state';
import { ToasterService } from '../toaster/toaster.service';
import { RevitInstance, applySelection, readInstanceList } from './revit-instance';
import { RevitTelemetryService } from './revit-telemetry.service';

/** The Revit releases the add-in supports, oldest first. */
export const SUPPORTED_REVIT_YEARS = [2023, 2024, 2025, 2026] as const;

/** Where Revit of that year keeps its program file under the install root. */
export function revitExecutablePath(installRoot: string, year: number): string {
  return `${installRoot.replace(/\/+$/, '')}/Revit ${year}/Revit.exe`;
}

/**
 * The connected Revit instances and which one the user works with. The list
 * follows the native side's "revit-document-state" events; the first
 * `get_revit_instances` answer fills it only when no event came first (an
 * event is always at least as new as that answer).
 */
@Injectable({ providedIn: 'root' })
export class RevitConnectionService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly host = inject(HOST);
  private readonly config = inject(AppConfigService);
  private readonly toaster = inject(ToasterService);

  private readonly _instances = new SignalState<readonly RevitInstance[]>([]);
  private readonly _installed = new SignalState<readonly number[]>([]);
  private eventSeen = false;

  /** The list for views. */
  readonly instances = this._instances.value;
  readonly currentInstance = computed(() => this.instances().find((i) => i.selected) ?? null);
  readonly installedVersions = this._installed.value;

  /** The list, current value first. */
  readonly revitInstances$: Observable<readonly RevitInstance[]> = this._instances.value$;
  /** The selected instance or null; the current value first. */
  readonly currentInstance$: Observable<RevitInstance | null> = this.revitInstances$.pipe(
    map((list) => list.find((i) => i.selected) ?? null),
  );
  /** Instances with a document open (an unsaved one counts); the current value first. */
  readonly activeRevitInstances$: Observable<RevitInstance[]> = this.revitInstances$.pipe(
    map((list) => list.filter((i) => i.activeDocument !== null)),
  );

  /** Settles once the installed-version check has answered (never fails). */
  readonly installedVersionsChecked: Promise<readonly number[]>;

  constructor() {
    // Reports the link's comings and goings for as long as the list is kept.
    inject(RevitTelemetryService);
    this.bridge
      .listen<unknown>('revit-document-state', (e) => {
        const list = readInstanceList(e.payload);
        if (list === null) {
          console.warn('Ignoring a revit-document-state event that is not a list of instances');
          return;
        }
        this.eventSeen = true;
        this.apply(list);
      })
      .catch((err) => console.error('Could not listen to revit-document-state:', err));

    this.installedVersionsChecked = this.checkInstalledVersions();

    this.bridge.getRevitInstances().subscribe({
      next: (answer) => {
        if (this.eventSeen) {
          return;
        }
        const list = readInstanceList(answer);
        if (list === null) {
          console.warn('Ignoring a get_revit_instances answer that is not a list of instances');
          return;
        }
        this.apply(list);
      },
      error: () => undefined, // shown and logged by the bridge
    });
  }

  /** The years among the supported ones whose Revit program file exists. */
  get installedRevitVersions(): readonly number[] {
    return this._installed.value();
  }

  getRevitInstances(): readonly RevitInstance[] {
    return this.instances();
  }

  setCurrentRevitInstance(instanceId: string): void {
    this._instances.set(
      this.instances().map((i) => ({ ...i, selected: i.instanceId === instanceId })),
    );
  }

  /** Emits every time the list changes and lacks that instance (at once when it already does). */
  revitDisconnected$(instanceId: string): Observable<void> {
    return this.revitInstances$.pipe(
      filter((list) => !list.some((i) => i.instanceId === instanceId)),
      map(() => undefined),
    );
  }

  /**
   * Starts the newest installed Revit. Without one, says so in an alert toast
   * and starts nothing. Resolves true when the start was asked for.
   */
  async launchNewestRevit(): Promise<boolean> {
    const years = await this.installedVersionsChecked;
    if (years.length === 0) {
      this.toaster.showToast({
        type: 'alert',
        title: 'launch-revit-failed.title',
        body: 'launch-revit-failed.body',
      });
      return false;
    }
    // A refusal is shown and logged by the bridge.
    return this.bridge.launchRevit(Math.max(...years)).then(
      () => true,
      () => false,
    );
  }

  private apply(list: GetRevitInstanceDto[]): void {
    const selectedId = this.currentInstance()?.instanceId ?? null;
    this._instances.set(applySelection(list, selectedId));
  }

  private async checkInstalledVersions(): Promise<readonly number[]> {
    const root = this.config.appConfig?.revitInstallRoot;
    if (!root) {
      console.warn('No Revit install root in the configuration: no installed Revit is known');
      return [];
    }
    try {
      const found = await Promise.all(
        SUPPORTED_REVIT_YEARS.map((year) =>
          this.host.invoke<boolean>('plugin:fs|exists', { path: revitExecutablePath(root, year) }),
        ),
      );
      const years = SUPPORTED_REVIT_YEARS.filter((_, i) => found[i] === true);
      this._installed.set(years);
      return years;
    } catch (err) {
      console.error('Could not check which Revit versions are installed:', err);
      return [];
    }
  }
}
