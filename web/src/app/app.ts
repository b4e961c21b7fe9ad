import { AfterViewInit, Component, inject } from '@angular/core';
import { AppConfigService } from './config/app-config.service';
import { HOST } from './host/host';

@Component({
  selector: 'app-root',
  template: `
    <main class="placeholder">
      <h1>{{ productName }}</h1>
    </main>
  `,
  styleUrl: './app.css',
  host: {
    // A desktop program has no use for the webview's own context menu.
    '(document:contextmenu)': '$event.preventDefault()',
  },
})
export class App implements AfterViewInit {
  private readonly host = inject(HOST);
  protected readonly productName = 'Design App' + (inject(AppConfigService).appConfig?.beta ? ' (Beta)' : '');

  ngAfterViewInit(): void {
    // The shell keeps the main window hidden (behind the splash) until asked.
    this.host.invoke('show_app').catch((err) => console.error('show_app failed:', err));
  }
}
