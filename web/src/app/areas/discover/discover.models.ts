import { DiscoverCategory } from './discover-categories';

/** The search as the page address holds it. */
export interface DiscoverSearchState {
  searchTerm: string;
  category: DiscoverCategory | null;
  subCategory: string | null;
  fileTypes: string[];
}

/** One marketplace search request; absent members are left out of the query. */
export interface ProductSearchParams {
  searchTerm?: string;
  fileTypes?: string[];
  category?: string;
  subCategory?: string;
  pageSize?: number;
  page?: number;
}

export interface ProductBrand {
  id: string;
  name: string;
  imageUrl?: string | null;
  permalink: string;
}

/** A marketplace product as the search returns it (the fields the page reads). */
export interface Product {
  id: string;
  name: string;
  permalink: string;
  brand: ProductBrand;
  defaultImageUrl400x400?: string | null;
  hasPreview?: boolean;
  imageUrl?: string | null;
}

export interface Pagination {
  page: number;
  totalPages: number;
  totalCount: number;
}

export interface ProductPage {
  data: Product[];
  meta: Pagination;
}

/** A file-type or sub-category facet entry. */
export interface FacetEntry {
  id: string;
  name: string;
  numberOfProducts: number;
}

/** As received: `uniqueIdentifier` is the file type's id. */
export interface FileTypeDto {
  uniqueIdentifier: string;
  name: string;
  numberOfProducts: number;
}

export interface SubCategoryDto {
  code: string;
  name: string;
  numberOfProducts: number;
}

export interface CategoryDto {
  code?: string;
  name?: string;
  children?: SubCategoryDto[] | null;
}
