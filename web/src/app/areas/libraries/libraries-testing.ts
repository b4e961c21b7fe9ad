// Test support for the Libraries area: the real HTTP channel over a fake
// desktop shell whose far side the test answers.
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { EnvironmentProviders, Provider } from '@angular/core';
import { provideRouter } from '@angular/router';
import { provideTranslateService } from '@ngx-translate/core';
import { NativeHttpBackend } from '../../core/http/native-http-backend';
import { HOST } from '../../host/host';
import { ScriptedFarSide } from '../../testing/scripted-far-side';

export function librariesTestProviders(
  farSide: ScriptedFarSide,
): (Provider | EnvironmentProviders)[] {
  return [
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({ lang: 'en', fallbackLang: 'en' }),
    provideRouter([]),
    { provide: HOST, useValue: farSide.host.asHost() },
  ];
}
