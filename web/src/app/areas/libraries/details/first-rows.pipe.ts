import { Pipe, PipeTransform } from '@angular/core';
import { ParameterGroup } from '../library.models';

/**
 * The groups cut down to their first `limit` parameters in all (the group
 * holding the cut keeps its name, the rest are left out). A type can bring
 * thousands of parameters: the panel shows the first ones at once and adds
 * the rest a batch per frame, so the page never stalls on them.
 */
export function firstRows(groups: readonly ParameterGroup[], limit: number): ParameterGroup[] {
  const shown: ParameterGroup[] = [];
  let left = Math.max(0, limit);
  for (const group of groups) {
    if (left === 0) break;
    const parameters =
      group.parameters.length <= left ? group.parameters : group.parameters.slice(0, left);
    shown.push(parameters === group.parameters ? group : { ...group, parameters });
    left -= parameters.length;
  }
  return shown;
}

/** The number of parameters in the groups. */
export function rowCount(groups: readonly ParameterGroup[]): number {
  return groups.reduce((n, g) => n + g.parameters.length, 0);
}

@Pipe({ name: 'firstRows' })
export class FirstRowsPipe implements PipeTransform {
  transform(groups: readonly ParameterGroup[], limit: number): ParameterGroup[] {
    return firstRows(groups, limit);
  }
}
