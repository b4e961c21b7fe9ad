import { Pipe, PipeTransform } from '@angular/core';
import { ParameterGroup } from '../library.models';
import { pgFilter } from '../pg-filter';

/**
 * `groups | pgFilter: { filterEmpty: hideEmpty() }`: a type's parameter
 * groups sorted for display, empty values left out unless `filterEmpty` is
 * false (see `pgFilter`). Pure: it runs again only for new groups or options.
 */
@Pipe({ name: 'pgFilter' })
export class PgFilterPipe implements PipeTransform {
  transform(
    groups: readonly ParameterGroup[] | null | undefined,
    options?: { filterEmpty?: boolean },
  ): ParameterGroup[] {
    return pgFilter(groups, options);
  }
}
