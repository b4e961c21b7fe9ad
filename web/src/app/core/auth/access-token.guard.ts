import { inject } from '@angular/core';
import { CanMatchFn } from '@angular/router';
import { catchError, map, of, take } from 'rxjs';
import { AuthService } from './auth.service';

/** The signed-in area matches only when a token can be had. */
export const accessTokenGuard: CanMatchFn = () =>
  inject(AuthService)
    .getToken$()
    .pipe(
      take(1),
      map(() => true),
      catchError(() => of(false)),
    );
