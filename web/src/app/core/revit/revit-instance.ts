import { GetRevitInstanceDto, RevitView } from '../../host/native-types';

/** What a document without a file name (never saved) is shown as. */
export const UNSAVED_FILE = 'Unsaved file';

/** One connected Revit, as the page keeps it. */
export interface RevitInstance {
  instanceId: string;
  /** Text such as "2024". */
  revitVersion: string;
  /** Null: no document open. */
  activeDocument: string | null;
  views: RevitView[];
  selected: boolean;
}

function isView(value: unknown): value is RevitView {
  if (typeof value !== 'object' || value === null) {
    return false;
  }
  const v = value as Record<string, unknown>;
  return (
    (typeof v['id'] === 'number' || typeof v['id'] === 'string') && typeof v['name'] === 'string'
  );
}

function isInstanceDto(value: unknown): value is GetRevitInstanceDto {
  if (typeof value !== 'object' || value === null) {
    return false;
  }
  const v = value as Record<string, unknown>;
  return (
    typeof v['instance_id'] === 'string' &&
    typeof v['revit_version'] === 'string' &&
    (v['active_document'] === null || typeof v['active_document'] === 'string') &&
    Array.isArray(v['views']) &&
    v['views'].every(isView)
  );
}

/** A list of instances as the native side sends it, or null when it is not one. */
export function readInstanceList(payload: unknown): GetRevitInstanceDto[] | null {
  return Array.isArray(payload) && payload.every(isInstanceDto) ? payload : null;
}

/**
 * Builds the new list and chooses its selected instance: the one selected
 * before when it is still there, else the first; but an instance without a
 * document never stays chosen while another one has a document open.
 */
export function applySelection(
  dtos: readonly GetRevitInstanceDto[],
  selectedId: string | null,
): RevitInstance[] {
  const list: RevitInstance[] = dtos.map((dto) => ({
    instanceId: dto.instance_id,
    revitVersion: dto.revit_version,
    activeDocument: dto.active_document === '' ? UNSAVED_FILE : dto.active_document,
    views: dto.views,
    selected: false,
  }));
  if (list.length === 0) {
    return list;
  }
  let chosen = list.find((i) => i.instanceId === selectedId) ?? list[0];
  if (chosen.activeDocument === null) {
    chosen = list.find((i) => i.activeDocument !== null) ?? chosen;
  }
  chosen.selected = true;
  return list;
}

/** A header of the selector, then that version's instances in list order. */
export interface RevitVersionGroup {
  version: string;
  instances: RevitInstance[];
}

/** Groups by version, the newest (numerically highest) first. */
export function groupByVersion(list: readonly RevitInstance[]): RevitVersionGroup[] {
  const groups = new Map<string, RevitInstance[]>();
  for (const instance of list) {
    groups.set(instance.revitVersion, [...(groups.get(instance.revitVersion) ?? []), instance]);
  }
  const rank = (version: string) => {
    const n = Number(version);
    return Number.isFinite(n) ? n : -Infinity;
  };
  return [...groups]
    .sort(([a], [b]) => rank(b) - rank(a) || a.localeCompare(b))
    .map(([version, instances]) => ({ version, instances }));
}
