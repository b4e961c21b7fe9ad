import { Routes } from '@angular/router';
import { ImportStatusApiService } from './project-api.service';
import { ProjectsHomeComponent } from './home/projects-home.component';

// The list; each project's pages load with the first project opened.
const routes: Routes = [
  {
    path: '',
    providers: [ImportStatusApiService],
    children: [
      { path: '', pathMatch: 'full', component: ProjectsHomeComponent },
      { path: ':projectId', loadChildren: () => import('./project/project.routes') },
    ],
  },
];

export default routes;
