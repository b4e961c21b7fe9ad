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
      { path: 'discover', loadChildren: () => import('../discover/discover.routes') },
      { path: 'libraries', loadChildren: () => import('../library/library.routes') },
      { path: 'projects', loadChildren: () => import('../projects/projects.routes') },
    ],
  },
];

export default routes;
