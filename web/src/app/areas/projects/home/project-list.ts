// The rules of the projects list: which projects belong to the model open in
// Revit, their order, their grouping by team and the search.
import { Project } from '../project.models';

/**
 * A project belongs to the document open in Revit when that document's name
 * is the file of its last import or of the first import still running.
 */
export function isActiveProject(project: Project, activeDocument: string | null | undefined): boolean {
  if (!activeDocument) return false;
  return (
    project.lastImportedFileName === activeDocument ||
    project.activeImports?.[0]?.originalFilename === activeDocument
  );
}

const editedTime = (p: Project): number | null => {
  const t = p.edited instanceof Date ? p.edited.getTime() : NaN;
  return Number.isNaN(t) ? null : t;
};

/**
 * By `edited`, newest first or oldest first; the order is stable for equal
 * dates. Projects without a date come last either way: their place is unknown.
 */
export function sortByEdited(projects: readonly Project[], newestFirst: boolean): Project[] {
  const direction = newestFirst ? -1 : 1;
  return [...projects].sort((a, b) => {
    const ta = editedTime(a);
    const tb = editedTime(b);
    if (ta === null || tb === null) return ta === tb ? 0 : ta === null ? 1 : -1;
    return direction * (ta - tb);
  });
}

/** Projects of one team, or the private ones (`team` null). */
export interface ProjectGroup {
  team: string | null;
  projects: Project[];
}

const teamOf = (p: Project): string | null =>
  typeof p.team === 'string' && p.team.trim() !== '' ? p.team : null;

/**
 * The private projects first, then one group per team ordered by the team's
 * name; each group keeps the order of `sorted`. No empty groups.
 */
export function groupByTeam(sorted: readonly Project[]): ProjectGroup[] {
  const own: Project[] = [];
  const teams = new Map<string, Project[]>();
  for (const project of sorted) {
    const team = teamOf(project);
    if (team === null) own.push(project);
    else teams.set(team, [...(teams.get(team) ?? []), project]);
  }
  const groups: ProjectGroup[] = own.length > 0 ? [{ team: null, projects: own }] : [];
  for (const team of [...teams.keys()].sort((a, b) => a.localeCompare(b))) {
    groups.push({ team, projects: teams.get(team)! });
  }
  return groups;
}

/** Projects whose name contains `term`, ignoring case, in the chosen order. */
export function searchProjects(
  projects: readonly Project[],
  term: string,
  newestFirst: boolean,
): Project[] {
  const wanted = term.toLocaleLowerCase();
  return sortByEdited(
    projects.filter((p) => String(p.name ?? '').toLocaleLowerCase().includes(wanted)),
    newestFirst,
  );
}

/**
 * The banner that offers to connect the open model shows when no project
 * belongs to it, there are projects, and the open document is a Revit model.
 */
export function offersConnect(
  activeCount: number,
  projectCount: number,
  activeDocument: string | null | undefined,
): boolean {
  return activeCount === 0 && projectCount > 0 && !!activeDocument?.endsWith('rvt');
}
