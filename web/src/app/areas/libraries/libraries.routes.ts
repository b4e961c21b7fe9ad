import { Routes } from '@angular/router';
import { LibrariesPage } from './libraries.page';
import { LibraryCategoryService } from './library-category.service';

const routes: Routes = [
  // One browsing state (sort, category) for all the area's pages.
  { path: '', providers: [LibraryCategoryService], component: LibrariesPage },
];

export default routes;
