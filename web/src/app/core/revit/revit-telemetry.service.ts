import { Injectable, inject } from '@angular/core';
import { RevitActiveDocumentChangedPayload, RevitConnectedPayload } from '../../host/native-types';
import { NativeBridgeService } from '../bridge/native-bridge.service';
import {
  RevitActiveDocumentChangedEvent,
  RevitConnectedEvent,
  RevitDisconnectedEvent,
} from '../telemetry/telemetry-event';
import { TelemetryService } from '../telemetry/telemetry.service';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isConnected(p: unknown): p is RevitConnectedPayload {
  return (
    isRecord(p) &&
    ['instance_id', 'revit_version', 'revit_version_build', 'revit_language'].every(
      (k) => typeof p[k] === 'string',
    )
  );
}

function isDocumentChanged(p: unknown): p is RevitActiveDocumentChangedPayload {
  return (
    isRecord(p) &&
    typeof p['instance_id'] === 'string' &&
    (p['active_document'] === null || typeof p['active_document'] === 'string')
  );
}

/** Usage events for Revit add-ins coming, going and switching documents. */
@Injectable({ providedIn: 'root' })
export class RevitTelemetryService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly telemetry = inject(TelemetryService);

  constructor() {
    this.follow('revit-connected', (p) => {
      if (!isConnected(p)) {
        return false;
      }
      this.telemetry.send(
        new RevitConnectedEvent(
          p.instance_id,
          p.revit_version,
          p.revit_version_build,
          p.revit_language,
        ),
      );
      return true;
    });
    this.follow('revit-active-document-changed', (p) => {
      if (!isDocumentChanged(p)) {
        return false;
      }
      this.telemetry.send(new RevitActiveDocumentChangedEvent(p.instance_id, p.active_document));
      return true;
    });
    this.follow('revit-disconnected', (p) => {
      if (typeof p !== 'string') {
        return false;
      }
      this.telemetry.send(new RevitDisconnectedEvent(p));
      return true;
    });
  }

  private follow(
    event: 'revit-connected' | 'revit-active-document-changed' | 'revit-disconnected',
    handle: (payload: unknown) => boolean,
  ): void {
    this.bridge
      .listen<unknown>(event, (e) => {
        if (!handle(e.payload)) {
          console.warn(`Ignoring a malformed ${event} event`);
        }
      })
      .catch((err) => console.error(`Could not listen to ${event}:`, err));
  }
}
