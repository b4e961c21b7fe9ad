import { Pipe, PipeTransform } from '@angular/core';

function plain(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '');
}

/**
 * Keeps the items whose text (or each named field's text) contains the
 * trimmed, lower-cased term, directly or once the item's diacritics are
 * removed. An empty term or list gives the list back.
 */
export function filterItems<T>(
  list: readonly T[] | null | undefined,
  term: string | null | undefined,
  ...fields: string[]
): T[] {
  const items = list ?? [];
  const wanted = (term ?? '').trim().toLowerCase();
  if (wanted === '' || items.length === 0) {
    return [...items];
  }
  const matches = (value: unknown) => {
    const text = String(value ?? '').toLowerCase();
    return text.includes(wanted) || plain(text).includes(wanted);
  };
  return items.filter((item) =>
    fields.length === 0
      ? matches(item)
      : fields.some((field) => matches((item as Record<string, unknown>)[field])),
  );
}

@Pipe({ name: 'filter' })
export class FilterPipe implements PipeTransform {
  transform<T>(
    list: readonly T[] | null | undefined,
    term: string | null | undefined,
    ...fields: string[]
  ): T[] {
    return filterItems(list, term, ...fields);
  }
}
