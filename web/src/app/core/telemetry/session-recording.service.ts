import { DOCUMENT, Injectable, InjectionToken, inject } from '@angular/core';

/**
 * Build-time settings of the session-recording and feedback-survey service.
 * Null (the default, and the local build) keeps the service off: no script,
 * no command queue, survey requests do nothing.
 */
export interface SessionRecordingConfig {
  /** https origin the recorder's script is served from, e.g. "https://recorder.example". */
  scriptOrigin: string;
  /** The recording project's GUID. */
  projectId: string;
  /** Survey ids (22 characters of URL-safe Base64) by the moment that asks for them. */
  surveys: Partial<Record<FeedbackSurvey, string>>;
}

export type FeedbackSurvey = 'familyLoad' | 'revitModelProject';

export const SESSION_RECORDING_CONFIG = new InjectionToken<SessionRecordingConfig | null>(
  'SESSION_RECORDING_CONFIG',
  { providedIn: 'root', factory: () => null },
);

type CommandQueue = unknown[];
declare global {
  interface Window {
    _mfq?: CommandQueue;
  }
}

const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const SURVEY_ID = /^[A-Za-z0-9_-]{22}$/;

/**
 * The script URL, or null when the settings do not describe a plain https
 * origin and a GUID: anything else would let configuration point the page at
 * an arbitrary script.
 */
export function recordingScriptUrl(
  config: SessionRecordingConfig | null,
  buster: string,
): string | null {
  if (!config || !GUID.test(config.projectId ?? '')) {
    return null;
  }
  let origin: URL;
  try {
    origin = new URL(config.scriptOrigin);
  } catch {
    return null;
  }
  if (
    origin.protocol !== 'https:' ||
    origin.username ||
    origin.password ||
    origin.pathname !== '/' ||
    origin.search ||
    origin.hash
  ) {
    return null;
  }
  return `${origin.origin}/projects/${config.projectId.toLowerCase()}.js?buster=${encodeURIComponent(buster)}`;
}

/** Starts the outside session recorder and passes survey requests to it. */
@Injectable({ providedIn: 'root' })
export class SessionRecordingService {
  private readonly config = inject(SESSION_RECORDING_CONFIG);
  private readonly document = inject(DOCUMENT);
  private started = false;

  /** Adds the recorder's script once; does nothing unless configured. */
  start(): void {
    const url = recordingScriptUrl(this.config, crypto.randomUUID());
    if (this.started || !url) {
      return;
    }
    this.started = true;
    const win = this.document.defaultView;
    if (win) {
      win._mfq = win._mfq ?? [];
    }
    const script = this.document.createElement('script');
    script.defer = true;
    script.src = url;
    this.document.head.appendChild(script);
  }

  /** Asks for a survey; nothing happens while the recorder is not running. */
  activateFeedback(survey: FeedbackSurvey): void {
    const queue = this.document.defaultView?._mfq;
    const id = this.config?.surveys[survey];
    if (Array.isArray(queue) && id && SURVEY_ID.test(id)) {
      queue.push(['activateFeedback', id]);
    }
  }
}
