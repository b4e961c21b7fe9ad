import { Pipe, PipeTransform } from '@angular/core';
import { catalogParameterName } from '../type-catalog';

/** A type catalog header as shown: its name without the "##" unit and kind. */
@Pipe({ name: 'typeCatalogPropertyCleaner' })
export class TypeCatalogPropertyCleanerPipe implements PipeTransform {
  transform(header: string | null | undefined): string {
    return catalogParameterName(header ?? '');
  }
}
