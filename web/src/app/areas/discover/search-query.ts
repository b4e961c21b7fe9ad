import { ParamMap } from '@angular/router';
import { DiscoverCategoriesByCode } from './discover-categories';
import {
  CategoryDto,
  DiscoverSearchState,
  FacetEntry,
  FileTypeDto,
  ProductSearchParams,
  SubCategoryDto,
} from './discover.models';

/** Query parameters of the Discover pages. */
export const SEARCH_QUERY_KEYS = {
  searchTerm: 'searchTerm',
  category: 'category',
  subCategory: 'subCategory',
  fileTypeIds: 'fileTypeIds',
} as const;

/** Results come 48 to a page; suggestions show the first 8. */
export const RESULTS_PAGE_SIZE = 48;
export const SUGGESTIONS_PAGE_SIZE = 8;

/** The search state of an address; an unknown category code counts as none. */
export function parseSearchState(params: ParamMap): DiscoverSearchState {
  const code = params.get(SEARCH_QUERY_KEYS.category);
  return {
    searchTerm: params.get(SEARCH_QUERY_KEYS.searchTerm) ?? '',
    category: (code !== null && DiscoverCategoriesByCode.get(code)) || null,
    subCategory: params.get(SEARCH_QUERY_KEYS.subCategory) || null,
    fileTypes: params.getAll(SEARCH_QUERY_KEYS.fileTypeIds).filter((id) => id !== ''),
  };
}

/** Whether two states are the same search (file types compared in order). */
export function sameSearchState(a: DiscoverSearchState, b: DiscoverSearchState): boolean {
  return (
    a.searchTerm === b.searchTerm &&
    a.category?.code === b.category?.code &&
    a.subCategory === b.subCategory &&
    a.fileTypes.length === b.fileTypes.length &&
    a.fileTypes.every((id, i) => id === b.fileTypes[i])
  );
}

/**
 * A new search id starts with a new term or category; narrowing by file type
 * or sub-category stays the same search. The first state keeps the id made
 * when the area opened.
 */
export function renewsSearchId(
  previous: DiscoverSearchState | null,
  next: DiscoverSearchState,
): boolean {
  return (
    previous !== null &&
    (previous.searchTerm !== next.searchTerm || previous.category?.code !== next.category?.code)
  );
}

/** The request parameters of a state (page size and page added by the caller). */
export function searchParamsOf(
  state: DiscoverSearchState,
  extra: Pick<ProductSearchParams, 'pageSize' | 'page'> = {},
): ProductSearchParams {
  const params: ProductSearchParams = {};
  if (state.searchTerm !== '') params.searchTerm = state.searchTerm;
  if (state.fileTypes.length > 0) params.fileTypes = [...state.fileTypes];
  if (state.category) params.category = state.category.code;
  if (state.subCategory) params.subCategory = state.subCategory;
  return { ...params, ...extra };
}

/**
 * The marketplace's query, in the order it expects. The project location is
 * always sent: the text "null" stands for none stored.
 */
export function buildSearchQuery(
  params: ProductSearchParams,
  projectLocation: string | null,
): URLSearchParams {
  const query = new URLSearchParams();
  query.append(
    'projectLocationCountryIsoCode',
    projectLocation ? projectLocation.toUpperCase() : 'null',
  );
  if (params.searchTerm) query.append('fullText', params.searchTerm);
  for (const id of params.fileTypes ?? []) query.append('fileType.uniqueidentifiers', id);
  const categoryCode = params.subCategory || params.category;
  if (categoryCode) query.append('category.codes', categoryCode);
  if (params.pageSize !== undefined) query.append('pageSize', String(params.pageSize));
  if (params.page !== undefined) query.append('page', String(params.page));
  return query;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

function valueAt(item: unknown, path: string): unknown {
  return path
    .split('.')
    .reduce<unknown>(
      (value, key) =>
        value === null || value === undefined ? undefined : (value as Record<string, unknown>)[key],
      item,
    );
}

/**
 * A sorted copy of the list by the value at a dotted key path. Texts compare
 * ignoring case and accents, digits numerically. "descending" (the default)
 * is the A to Z order; any other direction reverses it.
 */
export function orderBy<T>(list: readonly T[], path: string, direction = 'descending'): T[] {
  const sign = direction === 'descending' ? 1 : -1;
  return [...list].sort((x, y) => {
    const a = valueAt(x, path);
    const b = valueAt(y, path);
    if (typeof a === 'string' && typeof b === 'string') return sign * collator.compare(a, b);
    if (a === b) return 0;
    if (a === undefined || a === null) return sign;
    if (b === undefined || b === null) return -sign;
    return sign * ((a as number) < (b as number) ? -1 : 1);
  });
}

const byName = (a: FacetEntry, b: FacetEntry) => collator.compare(a.name, b.name);

export function fileTypeFacet(dto: FileTypeDto[] | null | undefined): FacetEntry[] {
  return (dto ?? [])
    .map((t) => ({ id: t.uniqueIdentifier, name: t.name, numberOfProducts: t.numberOfProducts }))
    .sort(byName);
}

/**
 * The file types to offer: those of the current search, plus every selected
 * type the search no longer returns (with a count of 0, so the member can
 * still clear it), sorted by name.
 */
export function mergeFileTypeFacet(
  current: FacetEntry[],
  complete: FacetEntry[],
  selected: string[],
): FacetEntry[] {
  const present = new Set(current.map((t) => t.id));
  const missing = selected
    .filter((id) => !present.has(id))
    .map((id) => complete.find((t) => t.id === id))
    .filter((t): t is FacetEntry => t !== undefined)
    .map((t) => ({ ...t, numberOfProducts: 0 }));
  return [...current, ...missing].sort(byName);
}

function subCategoryEntry(dto: SubCategoryDto): FacetEntry {
  return { id: dto.code, name: dto.name, numberOfProducts: dto.numberOfProducts };
}

/** Every category's sub-categories, from the unfiltered category answer. */
export function allSubCategories(categories: CategoryDto[] | null | undefined): FacetEntry[] {
  return (categories ?? []).flatMap((c) => (c.children ?? []).map(subCategoryEntry));
}

/**
 * The sub-category facet: the first returned category's children in the
 * order received; a selected sub-category missing from it is added with a
 * count of 0 and the list is then sorted by name.
 */
export function mergeSubCategoryFacet(
  categories: CategoryDto[] | null | undefined,
  complete: FacetEntry[],
  selected: string | null,
): FacetEntry[] {
  const facet = (categories?.[0]?.children ?? []).map(subCategoryEntry);
  if (selected === null || facet.some((c) => c.id === selected)) return facet;
  const known = complete.find((c) => c.id === selected);
  if (!known) return facet;
  return [...facet, { ...known, numberOfProducts: 0 }].sort(byName);
}
