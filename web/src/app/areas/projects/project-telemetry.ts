// The telemetry events of the Projects area, one class an event: the fields
// are sent in the order they are declared, as the back end reads them.
import { Injectable, inject } from '@angular/core';
import { TelemetryEvent } from '../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../core/telemetry/telemetry.service';

/** Hands the area's events to the app's telemetry. */
@Injectable({ providedIn: 'root' })
export class ProjectTelemetryService {
  private readonly telemetry = inject(TelemetryService);

  send(event: TelemetryEvent): void {
    this.telemetry.send(event);
  }
}

// --- The list and creation

export type CreateClickedSource = 'cta' | 'banner' | 'empty';

export class ProjectCreateClickedEvent extends TelemetryEvent {
  constructor(readonly source: CreateClickedSource) {
    super('Project_Create_Clicked');
  }
}

export class ProjectCreateEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly project_name: string,
    readonly project_size: number,
  ) {
    super('Project_Create');
  }
}

// --- Sync

export class ProjectConnectModelClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly revit_running: boolean,
    readonly active_revit_project: boolean,
  ) {
    super('Project_Connect_Model_Clicked');
  }
}

export class ProjectSyncModelClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly revit_running: boolean,
    readonly active_revit_project: boolean,
  ) {
    super('Project_Sync_Model_Clicked');
  }
}

export class ProjectStartRevitClickedEvent extends TelemetryEvent {
  constructor(readonly project_id: string) {
    super('Project_Start_Revit_Clicked');
  }
}

export class ProjectRevitExportStartedEvent extends TelemetryEvent {
  constructor(
    readonly export_id: string,
    readonly project_id: string,
    readonly revit_instance_id: string,
    readonly revit_project_filename: string,
    readonly revit_project_view_name: string,
  ) {
    super('Project_Revit_Export_Started');
  }
}

export class ProjectRevitExportFinishedEvent extends TelemetryEvent {
  constructor(
    readonly export_id: string,
    readonly project_id: string,
    readonly status: 'success' | 'error',
  ) {
    super('Project_Revit_Export_Finished');
  }
}

// --- The overview

export class ProjectCategoryClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly category_name: string,
  ) {
    super('Project_Category_Clicked');
  }
}

export class ProjectProductGroupClickedEvent extends TelemetryEvent {
  constructor(readonly project_id: string) {
    super('Project_Product_Group_Clicked');
  }
}

export class ProjectGoToQuevantLinkClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly source: 'modal_cta' = 'modal_cta',
  ) {
    super('Project_Go_To_Quevant_Link_Clicked');
  }
}

export class ProjectClimateSourceClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly type: 'generic' | 'specific',
  ) {
    super('Project_Climate_Source_Clicked');
  }
}

/** Budgets per m²; the new one is null when the budget was removed. */
export class ProjectSetBudgetEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly old_budget: number | null,
    readonly new_budget: number | null,
  ) {
    super('Project_Set_Budget');
  }
}

export class ProjectSetSizeEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly old_size: number | null,
    readonly new_size: number,
  ) {
    super('Project_Set_Size');
  }
}

// --- Drill-down

export class ProjectTypeClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly category_name: string,
    readonly type_name: string,
  ) {
    super('Project_Type_Clicked');
  }
}

export class ProjectInstanceOpenedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly category_name: string,
    readonly type_name: string,
    readonly instance_id: string,
  ) {
    super('Project_Instance_Opened');
  }
}

export class ProjectProductClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly category_name: string,
    readonly type_name: string,
    readonly product_id: string,
    readonly product_name: string,
  ) {
    super('Project_Product_Clicked');
  }
}

export class ProjectChangeProductCtaClickedEvent extends TelemetryEvent {
  constructor(
    readonly project_id: string,
    readonly product_id: string,
    readonly product_name: string,
  ) {
    super('Project_Change_Product_CTA_Clicked');
  }
}
