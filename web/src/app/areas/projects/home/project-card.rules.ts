// What a project card shows, decided from the record and the card's watch.
import { formatDate } from '@angular/common';
import { Project, ProjectLocation } from '../project.models';
import { timeAgo } from './time-ago';

/** What the picture area of a card holds, in order of precedence. */
export type CardPicture = 'failed' | 'syncing' | 'image' | 'house' | 'none';

export function cardPicture(project: Project, failed: boolean, watching: boolean): CardPicture {
  if (failed) return 'failed';
  if (watching) return 'syncing';
  if (project.imageUrl) return 'image';
  if (project.lastImportedFileName) return 'house';
  return 'none';
}

/** A day in milliseconds: older edits show their date, newer ones how long ago. */
const DAY_MS = 86_400_000;

/** The date of the edited line: a medium date past a day back, else "… ago". */
export function editedText(edited: Date, now: number = Date.now()): string {
  return now - edited.getTime() > DAY_MS
    ? formatDate(edited, 'mediumDate', 'en-US')
    : timeAgo(edited, now);
}

/** The edited line's tooltip. */
export function editedTooltip(edited: Date): string {
  return formatDate(edited, 'MMM d, y, HH:mm', 'en-US');
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** "Street, City, Country" from the parts there are. */
export function locationText(location: ProjectLocation | null | undefined): string {
  const street = text(location?.streetAddress);
  const city = text(location?.city);
  const country = text(location?.country);
  return [street && city ? `${street},` : street, city && country ? `${city},` : city, country]
    .filter(Boolean)
    .join(' ');
}

const endsWith = (name: string | null | undefined, ext: string): name is string =>
  typeof name === 'string' && name.toLowerCase().endsWith(ext);

/**
 * The Revit model a card names: the file and view of the first running
 * import when it is a Revit model, else those of the last import when that
 * one is; none when neither is.
 */
export function revitBadge(project: Project): { name: string; view: string | null } | null {
  const running = project.activeImports?.[0];
  if (running && endsWith(running.originalFilename, 'rvt')) {
    return { name: running.originalFilename, view: running.viewName ?? null };
  }
  if (endsWith(project.lastImportedFileName, 'rvt')) {
    return { name: project.lastImportedFileName, view: project.lastImportedViewName ?? null };
  }
  return null;
}

/** Whether the last synced model was an IFC file. */
export function isIfcModel(project: Project): boolean {
  return endsWith(project.lastImportedFileName, 'ifc');
}
