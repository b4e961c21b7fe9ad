import { Routes } from '@angular/router';
import { DiscoverPage } from './discover.page';

const routes: Routes = [
  { path: '', component: DiscoverPage },
  { path: 'products', component: DiscoverPage },
];

export default routes;
