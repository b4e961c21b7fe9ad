import { bootstrapApplication } from '@angular/platform-browser';
import { appConfig } from './app/app.config';
import { App } from './app/app';
import { showStartFailure } from './app/start-failure';

bootstrapApplication(App, appConfig).catch((err) => {
  console.error(err);
  showStartFailure(document, window.__HOST__);
});
