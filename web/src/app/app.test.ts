import { TestBed } from '@angular/core/testing';
import { App } from './app';
import { AppConfig, AppConfigService } from './config/app-config.service';
import { HOST, HostApi } from './host/host';

describe('App', () => {
  let invoke: ReturnType<typeof vi.fn>;

  function create(beta: boolean) {
    invoke = vi.fn().mockResolvedValue(undefined);
    TestBed.configureTestingModule({
      imports: [App],
      providers: [{ provide: HOST, useValue: { invoke } as Partial<HostApi> }],
    });
    TestBed.inject(AppConfigService).appConfig = { beta } as AppConfig;
    return TestBed.createComponent(App);
  }

  it('asks the host to show the window once, after the view is ready', () => {
    const fixture = create(false);
    expect(invoke).not.toHaveBeenCalled();

    fixture.detectChanges();
    fixture.detectChanges();
    fixture.detectChanges();

    expect(invoke).toHaveBeenCalledExactlyOnceWith('show_app');
  });

  it('does not let a failed show_app escape as an unhandled rejection', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fixture = create(false);
    invoke.mockRejectedValue(new Error('window gone'));

    fixture.detectChanges();
    await fixture.whenStable();

    expect(consoleError).toHaveBeenCalledWith('show_app failed:', expect.any(Error));
    consoleError.mockRestore();
  });

  for (const [beta, heading] of [
    [false, 'Design App'],
    [true, 'Design App (Beta)'],
  ] as const) {
    it(`shows "${heading}" when beta is ${beta}`, () => {
      const fixture = create(beta);
      fixture.detectChanges();

      expect((fixture.nativeElement as HTMLElement).querySelector('h1')?.textContent?.trim()).toBe(heading);
    });
  }

  it('suppresses the context menu anywhere in the document', () => {
    create(false).detectChanges();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });

    document.body.dispatchEvent(event);

    expect(event.defaultPrevented).toBe(true);
  });
});
