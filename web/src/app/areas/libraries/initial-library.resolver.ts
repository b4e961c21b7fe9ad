import { inject } from '@angular/core';
import { ResolveFn } from '@angular/router';
import { LibrariesService } from './libraries.service';

/** Makes sure the user owns a library before the signed-in area opens. */
export const initialLibraryResolver: ResolveFn<string> = () =>
  inject(LibrariesService).ensureInitialLibrary$();
