import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

/** The signed-in area: a sidebar and the page of the current route. */
@Component({
  selector: 'app-main',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, RouterLink, RouterLinkActive, TranslatePipe],
  template: `
    <nav class="sidebar">
      <a routerLink="discover" routerLinkActive="active">{{ 'sidebar.discover' | translate }}</a>
      <a routerLink="libraries" routerLinkActive="active">{{ 'sidebar.libraries' | translate }}</a>
      <a routerLink="projects" routerLinkActive="active">{{ 'sidebar.projects' | translate }}</a>
    </nav>
    <section class="page">
      <router-outlet />
    </section>
  `,
  styles: `
    :host {
      display: grid;
      grid-template-columns: 5rem 1fr;
      height: 100%;
    }
    .sidebar {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      padding: 1rem 0.25rem;
      font-size: 0.75rem;
    }
    .sidebar a {
      color: inherit;
      text-decoration: none;
      text-align: center;
      padding: 0.5rem 0;
      border-radius: 0.5rem;
      opacity: 0.7;
    }
    .sidebar a.active {
      opacity: 1;
      background: rgb(255 255 255 / 10%);
    }
    .page {
      overflow: auto;
      border-left: 1px solid rgb(255 255 255 / 15%);
    }
  `,
})
export class MainComponent {}
