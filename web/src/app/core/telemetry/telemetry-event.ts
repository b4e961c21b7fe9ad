/**
 * Every usage event the app may post. Areas add their own event classes; the
 * name list is closed so a typo in an event name does not compile.
 */
export const TELEMETRY_EVENT_NAMES = [
  'Discover_Add_To_Library_Clicked',
  'Discover_Family_Load_Clicked',
  'Discover_File_Download_Clicked',
  'Discover_File_Open_Clicked',
  'Discover_File_Place_Clicked',
  'Discover_Filters_Changed',
  'Discover_Product_ActiveImage_Changed',
  'Discover_Product_Fullscreen_Toggled',
  'Discover_Product_GalleryTab_Selected',
  'Discover_Product_Navigation_Button_Clicked',
  'Discover_Product_Tab_Selected',
  'Discover_Product_Viewed',
  'Discover_Search_Clear_Clicked',
  'Discover_Search_Close_Clicked',
  'Discover_Search_Suggestions_Clicked',
  'Library_Family_Load_Clicked',
  'Library_Family_Type_Load_Clicked',
  'Library_File_Clicked',
  'Library_File_Download_Clicked',
  'Library_File_Open_Clicked',
  'Library_File_Search',
  'Library_File_Search_Clear_Clicked',
  'Library_File_Search_Close_Clicked',
  'Library_File_Search_File_Clicked',
  'Library_File_Search_Suggestions_Clicked',
  'Library_Navbar_Invite_Clicked',
  'Library_Navbar_Upload_Clicked',
  'Library_Need_More_Storage_Clicked',
  'Library_UploadPreview_Accordion_Expanded',
  'Library_UploadPreview_Button_Clicked',
  'Library_Upload_AllFilesSkipped',
  'Navigation_Button_Clicked',
  'Onboarding_Closed',
  'Page_Viewed',
  'Project_Category_Clicked',
  'Project_Change_Product_CTA_Clicked',
  'Project_Climate_Source_Clicked',
  'Project_Connect_Model_Clicked',
  'Project_Create',
  'Project_Create_Clicked',
  'Project_Go_To_Quevant_Link_Clicked',
  'Project_Instance_Opened',
  'Project_Product_Clicked',
  'Project_Product_Group_Clicked',
  'Project_Revit_Export_Finished',
  'Project_Revit_Export_Started',
  'Project_Set_Budget',
  'Project_Set_Size',
  'Project_Start_Revit_Clicked',
  'Project_Sync_Model_Clicked',
  'Project_Type_Clicked',
  'Revit_Active_Document_Changed',
  'Revit_Connected',
  'Revit_Disconnected',
  'Session_Started',
  'Sidebar_Item_Clicked',
  'Window_Resized',
] as const;

export type TelemetryEventName = (typeof TELEMETRY_EVENT_NAMES)[number];

/**
 * Base of every event class. The record's payload lists the event's own
 * enumerable fields in insertion order, so `eventName` (set here, first) is
 * followed by the subclass's fields in the order its constructor assigns them.
 * Field names are snake_case because they go to the back end as they are.
 */
export abstract class TelemetryEvent {
  readonly eventName: TelemetryEventName;

  protected constructor(eventName: TelemetryEventName) {
    this.eventName = eventName;
  }
}

// ---- The shell's own events ----------------------------------------------

export class PageViewedEvent extends TelemetryEvent {
  constructor() {
    super('Page_Viewed');
  }
}

export class SessionStartedEvent extends TelemetryEvent {
  constructor(
    readonly app_version: string | null,
    readonly os_type: string | null,
    readonly os_version: string | null,
    readonly os_locale: string | null,
  ) {
    super('Session_Started');
  }
}

export class WindowResizedEvent extends TelemetryEvent {
  constructor(
    readonly width_px: number,
    readonly height_px: number,
  ) {
    super('Window_Resized');
  }
}

export class OnboardingClosedEvent extends TelemetryEvent {
  readonly step: { step_id: string; step_index: number };

  constructor(stepId: string, stepIndex: number) {
    super('Onboarding_Closed');
    this.step = { step_id: stepId, step_index: stepIndex };
  }
}

export type SidebarItemName = 'projects' | 'discover' | 'library' | 'feedback';

export class SidebarItemClickedEvent extends TelemetryEvent {
  constructor(readonly sidebar_item_name: SidebarItemName) {
    super('Sidebar_Item_Clicked');
  }
}

export class LibraryNeedMoreStorageClickedEvent extends TelemetryEvent {
  constructor(
    readonly library_id: string,
    readonly used_storage: number,
  ) {
    super('Library_Need_More_Storage_Clicked');
  }
}

export class NavigationButtonClickedEvent extends TelemetryEvent {
  constructor(readonly navigation_button_type: 'back' | 'forward') {
    super('Navigation_Button_Clicked');
  }
}

export class RevitConnectedEvent extends TelemetryEvent {
  constructor(
    readonly revit_instance_id: string,
    readonly revit_version_number: string,
    readonly revit_version_build: string,
    readonly revit_language: string,
  ) {
    super('Revit_Connected');
  }
}

export class RevitDisconnectedEvent extends TelemetryEvent {
  constructor(readonly revit_instance_id: string) {
    super('Revit_Disconnected');
  }
}

export class RevitActiveDocumentChangedEvent extends TelemetryEvent {
  constructor(
    readonly revit_instance_id: string,
    readonly document_name: string | null,
  ) {
    super('Revit_Active_Document_Changed');
  }
}
