import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../core/config/app-config.service';
import { AppInsightsService } from '../../core/telemetry/app-insights.service';
import { ToasterService } from '../../core/toaster/toaster.service';
import { HOST } from '../../host/host';
import { FakeHost, TEST_CONFIG, flush } from '../../testing/fake-host';
import { ReleaseNotesService } from './release-notes.service';

describe('ReleaseNotesService', () => {
  let host: FakeHost;
  let service: ReleaseNotesService;

  beforeEach(() => {
    host = new FakeHost();
    TestBed.configureTestingModule({ providers: [{ provide: HOST, useValue: host.asHost() }] });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(TestBed.inject(AppInsightsService), 'logDependency').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    service = TestBed.inject(ReleaseNotesService);
  });

  afterEach(() => vi.restoreAllMocks());

  it('asks the shell for the version once, however many read it', async () => {
    host.handlers['plugin:app|version'] = () => '2.4.1';
    expect(await firstValueFrom(service.version$)).toBe('2.4.1');
    expect(await firstValueFrom(service.version$)).toBe('2.4.1');
    expect(host.callsOf('plugin:app|version')).toHaveLength(1);
  });

  it('gives an empty version when the shell cannot say', async () => {
    expect(await firstValueFrom(service.version$)).toBe('');
  });

  it('opens the changelog on the marketing site through open_external_url', async () => {
    host.handlers['open_external_url'] = () => null;
    await service.open();
    expect(host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: 'https://www.example.test/design-app/changelog' },
    ]);
  });

  it('leaves a failure to the bridge toast and does not reject', async () => {
    host.handlers['open_external_url'] = () => {
      throw 'no browser';
    };
    await expect(service.open()).resolves.toBeUndefined();
    await flush();
    expect(TestBed.inject(ToasterService).toasts()).toMatchObject([
      { type: 'alert', title: 'Error', body: 'no browser' },
    ]);
  });
});
