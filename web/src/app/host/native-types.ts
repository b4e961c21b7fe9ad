// Shapes of what the native side sends with its commands and events.

/** A Revit 3D view as the export command takes it. */
export interface RevitView {
  id: number | string;
  name: string;
}

export interface GetRevitInstanceDto {
  instance_id: string;
  revit_version: string;
  active_document: string | null;
  views: RevitView[];
}

/** The events the native side emits to the page. */
export type NativeEventName =
  | 'revit-document-state'
  | 'revit-connected'
  | 'revit-disconnected'
  | 'revit-active-document-changed'
  | 'command-progress'
  | 'export-revit-project'
  | 'file-parsed';

/** Payload of "revit-connected". */
export interface RevitConnectedPayload {
  revit_version: string;
  revit_version_build: string;
  revit_language: string;
  instance_id: string;
}

/** Payload of "revit-active-document-changed". */
export interface RevitActiveDocumentChangedPayload {
  instance_id: string;
  active_document: string | null;
}

/** Stage of a command as the native side reports it. */
export type ProgressStatus = 'success' | 'in-progress' | 'error';

/** Payload of "command-progress". */
export interface CommandProgressPayload {
  id: string;
  status: ProgressStatus;
  /** Translation key below "command_progress.", e.g. "revit.loading_family". */
  message_template: string;
}
