// Test support for the search pages: the real HTTP channel over a scripted
// far side, and a router that hands route data and query parameters to the
// pages as inputs, as the application's does.
import { HttpBackend, provideHttpClient, withNoXsrfProtection } from '@angular/common/http';
import { Component, EnvironmentProviders, Provider } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import {
  Routes,
  provideRouter,
  withComponentInputBinding,
  withRouterConfig,
} from '@angular/router';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { AppConfigService } from '../../../core/config/app-config.service';
import { NativeHttpBackend } from '../../../core/http/native-http-backend';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { HOST } from '../../../host/host';
import { TEST_CONFIG } from '../../../testing/fake-host';
import { ScriptedFarSide } from '../../../testing/scripted-far-side';
import { LibraryCategoryService } from '../library-category.service';

@Component({ template: '' })
export class BlankPage {}

/** A file record as the library service sends it. */
export const fileRecord = (
  id: string,
  name = `${id}.rfa`,
  extra: Record<string, unknown> = {},
) => ({
  id,
  name,
  size: 2048,
  category: 'Doors',
  revitVersion: '2024',
  thumbnailUrl: null,
  brand: null,
  ...extra,
});

/** Sets up the providers and returns the telemetry events the page sends. */
export function setUpSearchTest(far: ScriptedFarSide, routes: Routes): TelemetryEvent[] {
  const sent: TelemetryEvent[] = [];
  const providers: (Provider | EnvironmentProviders)[] = [
    provideHttpClient(withNoXsrfProtection()),
    { provide: HttpBackend, useExisting: NativeHttpBackend },
    provideTranslateService({ lang: 'en', fallbackLang: 'en' }),
    provideRouter(
      routes,
      withComponentInputBinding(),
      withRouterConfig({ paramsInheritanceStrategy: 'always' }),
    ),
    { provide: HOST, useValue: far.host.asHost() },
    { provide: TelemetryService, useValue: { send: (e: TelemetryEvent) => sent.push(e) } },
    LibraryCategoryService,
  ];
  TestBed.configureTestingModule({ providers });
  TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
  const translate = TestBed.inject(TranslateService);
  translate.setTranslation('en', {
    'x-files': '{{ number }} files',
    showing: 'Showing',
    'showing-results-for': 'Showing results for',
    'library-search.suggestions.no-results': 'No matching files',
    'search.search-tip': 'Check the spelling or try a more general search term.',
    'product-list.no-results.header': 'No products found',
  });
  translate.use('en');
  return sent;
}
