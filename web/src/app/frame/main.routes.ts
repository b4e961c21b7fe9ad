import { Routes } from '@angular/router';
import { EmptyComponent } from './empty.component';
import { MainComponent } from './main.component';
import { startPageGuard } from './start-page.guard';

/** The signed-in area, loaded on first entry to "app". */
const routes: Routes = [
  {
    path: '',
    component: MainComponent,
    children: [
      { path: '', pathMatch: 'full', canActivate: [startPageGuard], component: EmptyComponent },
      { path: 'discover', loadChildren: () => import('../areas/discover/discover.routes') },
      { path: 'libraries', loadChildren: () => import('../areas/libraries/libraries.routes') },
      { path: 'projects', loadChildren: () => import('../areas/projects/projects.routes') },
    ],
  },
];

export default routes;
