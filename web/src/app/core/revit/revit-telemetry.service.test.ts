import { TestBed } from '@angular/core/testing';
import { HOST } from '../../host/host';
import { FakeHost, TEST_CONFIG, flush } from '../../testing/fake-host';
import { AppConfigService } from '../config/app-config.service';
import { TelemetryEvent } from '../telemetry/telemetry-event';
import { TelemetryService } from '../telemetry/telemetry.service';
import { RevitTelemetryService } from './revit-telemetry.service';

describe('RevitTelemetryService', () => {
  it('sends one event per add-in event and ignores malformed ones with a log line', async () => {
    const host = new FakeHost();
    TestBed.configureTestingModule({ providers: [{ provide: HOST, useValue: host.asHost() }] });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    const sent: TelemetryEvent[] = [];
    vi.spyOn(TestBed.inject(TelemetryService), 'send').mockImplementation((e) => void sent.push(e));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    TestBed.inject(RevitTelemetryService);
    await flush();

    host.emit('revit-connected', {
      revit_version: '2024',
      revit_version_build: '24.1.0.66',
      revit_language: 'ENU',
      instance_id: 'i-1',
    });
    host.emit('revit-active-document-changed', { instance_id: 'i-1', active_document: null });
    host.emit('revit-disconnected', 'i-1');
    host.emit('revit-connected', { instance_id: 'i-2' });
    host.emit('revit-disconnected', 42);

    expect(sent.map((e) => ({ ...e }))).toEqual([
      {
        eventName: 'Revit_Connected',
        revit_instance_id: 'i-1',
        revit_version_number: '2024',
        revit_version_build: '24.1.0.66',
        revit_language: 'ENU',
      },
      { eventName: 'Revit_Active_Document_Changed', revit_instance_id: 'i-1', document_name: null },
      { eventName: 'Revit_Disconnected', revit_instance_id: 'i-1' },
    ]);
    expect(warn).toHaveBeenCalledTimes(2);
    vi.restoreAllMocks();
  });
});
