import { Routes } from '@angular/router';
import { ProjectsPage } from './projects.page';

const routes: Routes = [{ path: '', component: ProjectsPage }];

export default routes;
