import { RevitInstance } from '../../../core/revit/revit-instance';
import { ProjectSyncStatus } from '../project.models';

/**
 * What the sync dialog offers for a Revit instance: no instance, no saved
 * project document open (an unsaved one, a family, nothing), or ready.
 */
export function computeSyncStatus(
  instance: Pick<RevitInstance, 'activeDocument'> | null,
): ProjectSyncStatus {
  if (!instance) {
    return 'RevitNotRunning';
  }
  return instance.activeDocument?.toLowerCase().endsWith('.rvt')
    ? 'NotStarted'
    : 'ActiveProjectMissing';
}

/** The statuses an export's events carry. */
export function isExportEventStatus(status: unknown): status is 'InProgress' | 'Success' | 'Error' {
  return status === 'InProgress' || status === 'Success' || status === 'Error';
}

/** One item of the 3D-view chooser. */
export interface ViewChoice {
  id: string;
  text: string;
  badgeImage: string;
  selected: boolean;
}

/** The instance's 3D views in their order, the first one chosen. */
export function viewChoices(instance: Pick<RevitInstance, 'views'> | null): ViewChoice[] {
  return (instance?.views ?? []).map((view, index) => ({
    id: String(view.id),
    text: view.name,
    badgeImage: 'assets/3DView.png',
    selected: index === 0,
  }));
}

/** Seconds from the success of an export to the dialog closing by itself. */
export const SUCCESS_COUNTDOWN_S = 4;

/** The count the success line shows after `ticks` seconds; null once the dialog is to close. */
export function countdownAfter(ticks: number): number | null {
  const left = SUCCESS_COUNTDOWN_S - ticks;
  return left >= 1 ? left : null;
}
