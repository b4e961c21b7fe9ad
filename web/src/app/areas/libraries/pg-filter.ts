import { ParameterGroup } from './library.models';

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

/**
 * A type's parameter groups for display: groups and their parameters sorted
 * by name; with `filterEmpty` (the default) only parameters with a value,
 * and no group left without any. The input is not changed.
 */
export function pgFilter(
  groups: readonly ParameterGroup[] | null | undefined,
  options: { filterEmpty?: boolean } = {},
): ParameterGroup[] {
  const filterEmpty = options.filterEmpty ?? true;
  return [...(groups ?? [])]
    .map((group) => {
      let parameters = [...(group.parameters ?? [])].sort(byName);
      if (filterEmpty) {
        parameters = parameters.filter(
          (p) => p.value !== null && p.value !== undefined && p.value !== '',
        );
      }
      return { name: group.name, parameters };
    })
    .filter((group) => !filterEmpty || group.parameters.length > 0)
    .sort(byName);
}
