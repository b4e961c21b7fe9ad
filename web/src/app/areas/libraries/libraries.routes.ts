import { Routes } from '@angular/router';
import { LibraryCategoryComponent } from './files/library-category.component';
import {
  categoryResolver,
  filesResolver,
  recentUploadsResolver,
} from './files/library-files.resolvers';
import { LibraryCategoriesComponent } from './frame/library-categories.component';
import { LibraryComponent } from './frame/library.component';
import { LibraryHomeComponent } from './home/library-home.component';
import {
  categoriesResolver,
  librariesHomeResolver,
  libraryResolver,
  settingsResolver,
  showTourResolver,
  usersResolver,
} from './library.resolvers';
import { LibraryCategoryService } from './library-category.service';
import { LibrarySearchResultComponent } from './search/library-search-result.component';
import { searchResultResolver } from './search/search-result.resolver';
import { LibrarySettingsComponent } from './settings/library-settings.component';

const routes: Routes = [
  {
    path: '',
    component: LibraryComponent,
    // One browsing state (sort, category) for all the area's pages.
    providers: [LibraryCategoryService],
    children: [
      {
        path: '',
        pathMatch: 'full',
        component: LibraryHomeComponent,
        resolve: { data: librariesHomeResolver },
      },
      {
        path: ':libraryId',
        resolve: { showTour: showTourResolver, library: libraryResolver },
        children: [
          {
            path: '',
            component: LibraryCategoriesComponent,
            resolve: { categories: categoriesResolver, users: usersResolver },
            children: [
              { path: '', pathMatch: 'full', redirectTo: 'categories/All' },
              {
                path: 'categories/:category',
                component: LibraryCategoryComponent,
                resolve: {
                  category: categoryResolver,
                  recentUploads: recentUploadsResolver,
                  files: filesResolver,
                },
              },
              {
                path: 'search',
                component: LibrarySearchResultComponent,
                runGuardsAndResolvers: 'paramsOrQueryParamsChange',
                resolve: { files: searchResultResolver },
              },
              {
                path: 'settings',
                component: LibrarySettingsComponent,
                resolve: { settings: settingsResolver },
              },
            ],
          },
        ],
      },
    ],
  },
];

export default routes;
