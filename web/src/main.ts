import { bootstrapApplication } from '@angular/platform-browser';
import { appConfig } from './app/app.config';
import { App } from './app/app';
import { showStartFailure } from './app/start-failure';

// Timeline marks ("vd:") cost nothing; the host reads them when tracing start-up.
performance.mark('vd:bundle-evaluated');

bootstrapApplication(App, appConfig)
  .then(() => performance.mark('vd:bootstrapped'))
  .catch((err) => {
    console.error(err);
    showStartFailure(document, window.__HOST__);
  });
