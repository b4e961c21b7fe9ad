import { Routes } from '@angular/router';
import { ProjectRevitCategoryComponent } from '../drilldown/project-revit-category.component';
import { ProjectRevitTypeComponent } from '../drilldown/project-revit-type.component';
import { ProjectSyncHistoryComponent } from '../history/project-sync-history.component';
import { ProjectOverviewComponent } from '../overview/project-overview.component';
import { ProjectSettingsComponent } from '../settings/project-settings.component';
import { ProjectComponent } from './project.component';

// Every link goes to a named page: there is no page for the project's own path.
const routes: Routes = [
  {
    path: '',
    component: ProjectComponent,
    children: [
      { path: 'overview', component: ProjectOverviewComponent },
      { path: 'overview/:categoryId', component: ProjectRevitCategoryComponent },
      { path: 'overview/:categoryId/:typeId', component: ProjectRevitTypeComponent },
      { path: 'import', component: ProjectSyncHistoryComponent },
      { path: 'settings', component: ProjectSettingsComponent },
    ],
  },
];

export default routes;
