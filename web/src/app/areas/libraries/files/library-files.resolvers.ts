import { inject } from '@angular/core';
import { ActivatedRouteSnapshot, ResolveFn } from '@angular/router';
import { of } from 'rxjs';
import { LibraryCategoryService } from '../library-category.service';
import { LibraryFileApiService } from '../library-file-api.service';
import { LibraryFile, LibraryFilePage } from '../library.models';
import { Resolved, resolved } from '../library.resolvers';

/** The category every file is in: the page of the whole library. */
export const ALL_CATEGORY = 'All';

const libraryIdOf = (route: ActivatedRouteSnapshot) => route.paramMap.get('libraryId') ?? '';
const categoryOf = (route: ActivatedRouteSnapshot) =>
  route.paramMap.get('category') || ALL_CATEGORY;

/** The category the service is asked for: none for the whole library. */
export const categoryFilter = (category: string): string | null =>
  category === ALL_CATEGORY ? null : category;

// The category page's data, resolved before it opens.
export const categoryResolver: ResolveFn<string> = (route) => categoryOf(route);

/** The files uploaded last, shown on the whole library's page only. */
export const recentUploadsResolver: ResolveFn<Resolved<LibraryFile[]>> = (route) =>
  categoryOf(route) === ALL_CATEGORY
    ? resolved(inject(LibraryFileApiService).getRecentUploads(libraryIdOf(route)))
    : of({ ok: true as const, value: [] });

/** The first page of the category in the area's current sort. */
export const filesResolver: ResolveFn<Resolved<LibraryFilePage>> = (route) =>
  resolved(
    inject(LibraryFileApiService).getFilesPaginated(
      libraryIdOf(route),
      categoryFilter(categoryOf(route)),
      null,
      inject(LibraryCategoryService).sort(),
    ),
  );
