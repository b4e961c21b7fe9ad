import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { AppConfigService } from '../config/app-config.service';
import { AppInsightsService } from './app-insights.service';
import { CurrentUserSource } from './current-user';
import { TelemetryEvent } from './telemetry-event';

/** The body of one telemetry post. */
export interface TelemetryRecord {
  type: string;
  /** JSON text of one object; see `TelemetryService.buildRecord`. */
  payload: string;
}

/** Session id reported while App Insights has none (not loaded, or no key). */
export const NO_SESSION_ID = '00000000-0000-0000-0000-000000000000';

/** Posts usage events to the telemetry API for the signed-in user. */
@Injectable({ providedIn: 'root' })
export class TelemetryService {
  private readonly http = inject(HttpClient);
  private readonly router = inject(Router);
  private readonly config = inject(AppConfigService);
  private readonly insights = inject(AppInsightsService);
  private readonly users = inject(CurrentUserSource);

  /**
   * Fire and forget. Events of a signed-out user are dropped, not queued, and
   * a failed post is swallowed: telemetry must never disturb the user.
   */
  send(event: TelemetryEvent): void {
    const user = this.users.getUser();
    const base = this.config.appConfig?.api.telemetry;
    if (!user || !base) {
      return;
    }
    const record = this.buildRecord(event, user.userId, new Date());
    this.http.post(`${base.replace(/\/+$/, '')}/telemetry`, record).subscribe({ error: () => {} });
  }

  /**
   * The payload's key order is part of the format the back end reads:
   * url, session_id, user_id, eventtimestamp, then the event's own fields
   * starting with eventName.
   */
  buildRecord(event: TelemetryEvent, userId: string, now: Date): TelemetryRecord {
    const payload = {
      url: this.router.url,
      session_id: this.insights.getSessionId() ?? NO_SESSION_ID,
      user_id: userId,
      eventtimestamp: now.toISOString(),
      ...event,
    };
    return { type: event.eventName, payload: JSON.stringify(payload) };
  }
}
