import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';
import { TelemetryEvent } from '../../../core/telemetry/telemetry-event';
import { TelemetryService } from '../../../core/telemetry/telemetry.service';
import { HOST } from '../../../host/host';
import { FakeHost, flush } from '../../../testing/fake-host';
import { STORAGE_SIGNUP_FORM_URL } from './keep-me-informed.component';
import {
  LibraryStorage,
  LibraryStorageSource,
} from '../../../core/library-storage/library-storage-source';
import { StorageIndicatorComponent } from './storage-indicator.component';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

const GIB = 1024 ** 3;

describe('storage-indicator', () => {
  function setup(storage: LibraryStorage | null, mobile = false) {
    const host = new FakeHost();
    host.handlers['open_external_url'] = () => null;
    const sent: TelemetryEvent[] = [];
    const source = signal<LibraryStorage | null>(storage);
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService(),
        { provide: HOST, useValue: host.asHost() },
        { provide: TelemetryService, useValue: { send: (e: TelemetryEvent) => sent.push(e) } },
        { provide: LibraryStorageSource, useValue: { storage: source.asReadonly() } },
        { provide: STORAGE_SIGNUP_FORM_URL, useValue: 'https://forms.example.test/storage' },
      ],
    });
    TestBed.inject(TranslateService).setTranslation('en', {
      'sidebar.storage-indicator.used-space': '{{ usedStorage }} of {{ totalSpace }} used',
      'sidebar.storage-indicator.mobile-tooltip':
        '{{ libraryName }}: {{ percentage }}% used ({{ usedStorage }} of {{ totalSpace }})',
    });
    TestBed.inject(TranslateService).use('en');
    const fixture = TestBed.createComponent(StorageIndicatorComponent);
    fixture.componentRef.setInput('mobile', mobile);
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    return { fixture, el: fixture.nativeElement as HTMLElement, host, sent, source };
  }

  const library: LibraryStorage = {
    libraryId: 'lib-1',
    libraryName: "Ada's Library",
    percentageUsedSpace: 40,
    usedSpace: 2 * GIB,
    totalSpace: 5 * GIB,
    hasAvailableSpace: true,
  };

  it('shows nothing until the library is known, then the used space without a way to the dialog', () => {
    const { fixture, el, source } = setup(null);
    expect(el.textContent!.trim()).toBe('');

    source.set(library);
    fixture.detectChanges();
    expect(el.querySelector('p')!.textContent!.trim()).toBe('2.00 GB of 5.00 GB used');
    expect(el.querySelector<HTMLElement>('.fill')!.style.width).toBe('40%');
    expect(el.querySelector('.cta')).toBeNull();
  });

  it('when full, opens the dialog with a telemetry event, and can open it again after closing', () => {
    const { fixture, el, sent } = setup({
      ...library,
      percentageUsedSpace: 104,
      hasAvailableSpace: false,
    });
    expect(el.querySelector<HTMLElement>('.fill')!.style.width).toBe('100%');

    el.querySelector<HTMLButtonElement>('.cta')!.click();
    fixture.detectChanges();
    expect(el.querySelector('keep-me-informed dialog')).not.toBeNull();
    expect(sent).toEqual([
      expect.objectContaining({
        eventName: 'Library_Need_More_Storage_Clicked',
        library_id: 'lib-1',
        used_storage: 2 * GIB,
      }),
    ]);

    el.querySelector<HTMLButtonElement>('keep-me-informed .close-button')!.click();
    fixture.detectChanges();
    expect(el.querySelector('keep-me-informed')).toBeNull();

    el.querySelector<HTMLButtonElement>('.cta')!.click();
    fixture.detectChanges();
    expect(el.querySelector('keep-me-informed')).not.toBeNull();
    expect(sent.length).toBe(2);
  });

  it('the dialog opens the sign-up form once, then reads as signed up with the other picture', async () => {
    const { fixture, el, host } = setup({ ...library, hasAvailableSpace: false });
    el.querySelector<HTMLButtonElement>('.cta')!.click();
    fixture.detectChanges();
    const button = el.querySelector<HTMLButtonElement>('keep-me-informed .sign-up')!;
    expect(el.querySelector('keep-me-informed img')!.getAttribute('src')).toContain(
      'modal-no-opt-light.svg',
    );

    button.click();
    await flush();
    fixture.detectChanges();

    expect(host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: 'https://forms.example.test/storage' },
    ]);
    expect(button.disabled).toBe(true);
    expect(button.textContent!.trim()).toBe('sidebar.storage-indicator.modal-signup-button-done');
    expect(el.querySelector('keep-me-informed img')!.getAttribute('src')).toContain(
      'modal-opt-in-light.svg',
    );
  });

  it('in mobile form, a ring whose tooltip names the library and the figures; a click opens the dialog only when full', () => {
    const { fixture, el } = setup(library, true);
    const ring = el.querySelector<HTMLButtonElement>('button.ring')!;
    ring.dispatchEvent(new MouseEvent('mouseenter'));
    const tip = Array.from(document.querySelectorAll<HTMLElement>('app-tooltip')).find(
      (t) => !t.hidden,
    )!;
    expect(tip.textContent!.trim()).toBe("Ada's Library: 40% used (2.00 GB of 5.00 GB)");
    ring.click();
    fixture.detectChanges();
    expect(el.querySelector('keep-me-informed')).toBeNull();
  });
});
