import { Routes } from '@angular/router';
import { LibraryPage } from './library.page';

const routes: Routes = [{ path: '', component: LibraryPage }];

export default routes;
