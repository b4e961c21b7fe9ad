import { Routes } from '@angular/router';
import { DiscoverHomeComponent } from './search/discover-home.component';
import { DiscoverProductsComponent } from './search/discover-products.component';
import { DiscoverComponent } from './search/discover.component';

const routes: Routes = [
  {
    path: '',
    component: DiscoverComponent,
    children: [
      { path: '', component: DiscoverHomeComponent },
      { path: 'products', component: DiscoverProductsComponent },
    ],
  },
];

export default routes;
