import { Routes } from '@angular/router';
import { FRAME_WIDGETS } from '../core/frame-widgets';
import { EmptyComponent } from './empty.component';
import { MainComponent } from './main.component';
import { ProfileComponent } from './profile/profile.component';
import { startPageGuard } from './start-page.guard';
import { RevitDropdownComponent } from './title-bar/revit-dropdown.component';

/** The signed-in area, loaded on first entry to "app". */
const routes: Routes = [
  {
    path: '',
    component: MainComponent,
    providers: [
      {
        provide: FRAME_WIDGETS,
        useValue: { profile: ProfileComponent, revitDropdown: RevitDropdownComponent },
      },
    ],
    children: [
      { path: '', pathMatch: 'full', canActivate: [startPageGuard], component: EmptyComponent },
      { path: 'discover', loadChildren: () => import('../areas/discover/discover.routes') },
      { path: 'libraries', loadChildren: () => import('../areas/libraries/libraries.routes') },
      { path: 'projects', loadChildren: () => import('../areas/projects/projects.routes') },
    ],
  },
];

export default routes;
