// The rules of the project settings form: what each field takes, how the
// fields are filled from the project and what a save sends.
import { parseWholeAtLeastOne } from '../figures/figures';
import { PROJECT_NAME_MAX, Project, ProjectUpdate } from '../project.models';

/** The fields as typed. */
export interface SettingsForm {
  name: string;
  size: string;
  /** Budget per m² of floor area; empty for none. */
  budget: string;
}

export function nameValid(name: string): boolean {
  const trimmed = name.trim();
  return trimmed.length > 0 && trimmed.length <= PROJECT_NAME_MAX;
}

export function sizeValid(size: string): boolean {
  return parseWholeAtLeastOne(size) !== null;
}

/** The budget may stay empty. */
export function budgetValid(budget: string): boolean {
  return budget.trim() === '' || parseWholeAtLeastOne(budget) !== null;
}

export function formValid(form: SettingsForm): boolean {
  return nameValid(form.name) && sizeValid(form.size) && budgetValid(form.budget);
}

const positive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

/**
 * The fields as the project holds them. The budget is stored for the whole
 * project and shown per m², as the whole number the field takes; without a
 * size there is no budget per m² to show.
 */
export function formFromProject(project: Project): SettingsForm {
  const size = positive(project.gfa) ? project.gfa : null;
  const budget =
    size !== null && positive(project.budget) ? Math.round(project.budget / size) : null;
  return {
    name: project.name ?? '',
    size: size === null ? '' : String(size),
    budget: budget === null || budget < 1 ? '' : String(budget),
  };
}

/**
 * What a save sends, or null for a form that cannot be saved. An empty budget
 * field sends no budget, so the stored one stays (the overview removes it).
 * The field shows the stored budget per m² rounded, so when neither it nor
 * the size was changed from what was `loaded`, no budget is sent either:
 * saving a new name must not shift the stored budget by the rounding.
 */
export function settingsUpdate(form: SettingsForm, loaded?: SettingsForm): ProjectUpdate | null {
  if (!formValid(form)) return null;
  const gfa = parseWholeAtLeastOne(form.size)!;
  const perM2 = parseWholeAtLeastOne(form.budget);
  const budgetUntouched =
    loaded !== undefined &&
    form.budget.trim() === loaded.budget.trim() &&
    form.size.trim() === loaded.size.trim();
  return {
    name: form.name.trim(),
    gfa,
    ...(perM2 !== null && !budgetUntouched ? { budget: perM2 * gfa } : {}),
  };
}
