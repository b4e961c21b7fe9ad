import { Pipe, PipeTransform } from '@angular/core';

/** The text with its diacritic marks removed ("Köln" -> "Koln"). */
function withoutMarks(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '');
}

function textOf(value: unknown): string {
  return value == null ? '' : String(value).toLowerCase();
}

/**
 * The items whose text contains `term`, ignoring case. An item is compared
 * by the named fields (kept when one of them matches), or as a whole when no
 * field is named. Marks are removed from the item for a second comparison,
 * never from the term: "o" finds "Öl", while "ö" finds only items with "ö".
 * An empty term (or one of only spaces) and an empty list give the list back.
 */
export function filterItems<T>(
  list: readonly T[] | null | undefined,
  term: string | null | undefined,
  ...fields: string[]
): T[] {
  const needle = (term ?? '').trim().toLowerCase();
  if (!list || list.length === 0 || needle === '') {
    return list as T[];
  }
  const matches = (value: unknown) => {
    const text = textOf(value);
    return text.includes(needle) || withoutMarks(text).includes(needle);
  };
  return list.filter((item) =>
    fields.length === 0
      ? matches(item)
      : fields.some((field) => matches((item as Record<string, unknown> | null)?.[field])),
  );
}

/** `items | filter: term : 'name' : 'description'`; see `filterItems`. */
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
