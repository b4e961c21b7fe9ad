import { Routes } from '@angular/router';
import { LibrariesPage } from './libraries.page';

const routes: Routes = [{ path: '', component: LibrariesPage }];

export default routes;
