// Test support for the Discover services: the real HTTP channel over a fake
// desktop shell whose far side the test answers request by request.
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { Component, EnvironmentProviders, Provider } from '@angular/core';
import { provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { NativeHttpBackend } from '../../core/http/native-http-backend';
import { HOST } from '../../host/host';
import { ScriptedFarSide } from '../../testing/scripted-far-side';

@Component({ template: '' })
class BlankPage {}

export { ScriptedFarSide, json } from '../../testing/scripted-far-side';
export type { PendingRequest } from '../../testing/scripted-far-side';

export function discoverTestProviders(
  farSide: ScriptedFarSide,
): (Provider | EnvironmentProviders)[] {
  return [
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({ lang: 'en', fallbackLang: 'en' }),
    provideRouter([
      {
        path: 'app/discover',
        children: [
          { path: '', component: BlankPage },
          { path: 'products', component: BlankPage },
        ],
      },
    ]),
    { provide: HOST, useValue: farSide.host.asHost() },
  ];
}
