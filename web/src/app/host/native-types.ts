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
