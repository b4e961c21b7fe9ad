import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { FeatureFlagService } from '../core/flags/feature-flag.service';
import { UserService } from '../core/user/user.service';

/**
 * The area's empty path leads to Projects or Discover by the flag
 * "showProjectsV2". Flags belong to the signed-in user, so the guard waits
 * for the profile; without one (its request failed) the default applies.
 */
export const startPageGuard: CanActivateFn = async () => {
  const router = inject(Router);
  const flags = inject(FeatureFlagService);
  const user = await firstValueFrom(inject(UserService).settledProfile$());
  let showProjects = false;
  if (user !== null) {
    showProjects = await flags.getValue('showProjectsV2', false).catch(() => false);
  }
  // Through the root redirects, so "projects" ends up at "app/projects".
  return router.parseUrl(showProjects ? '/projects' : '/discover');
};
