import { ResolveFn } from '@angular/router';

/** The first page of a search, resolved again whenever the query parameters change. */
export const searchResultResolver: ResolveFn<unknown> = () => null;
