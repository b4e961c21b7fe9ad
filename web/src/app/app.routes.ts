import { Routes } from '@angular/router';
import { accessTokenGuard } from './core/auth/access-token.guard';
import { initialLibraryResolver } from './areas/libraries/initial-library.resolver';
import { LoginComponent } from './frame/login.component';
import { SIGN_IN_PAGE } from './frame/title-bar/title-bar.component';

export const routes: Routes = [
  // The page's own file name stands for the empty path.
  { path: 'index.html', pathMatch: 'full', redirectTo: 'app' },
  { path: '', pathMatch: 'full', redirectTo: 'app' },
  {
    path: 'app',
    canMatch: [accessTokenGuard],
    resolve: { initialLibrary: initialLibraryResolver },
    loadChildren: () => import('./frame/main.routes'),
  },
  { path: 'login', component: LoginComponent, data: { [SIGN_IN_PAGE]: true } },
  // Prefix redirects: the rest of the path is kept.
  { path: 'libraries', redirectTo: 'app/libraries' },
  { path: 'discover', redirectTo: 'app/discover' },
  { path: 'projects', redirectTo: 'app/projects' },
  { path: '**', component: LoginComponent, data: { [SIGN_IN_PAGE]: true } },
];
