import { TestBed } from '@angular/core/testing';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders } from '../../../testing/scripted-far-side';
import { LibraryCategoriesBannerComponent } from './library-categories-banner.component';

const instance = (id: string) => ({
  instance_id: id,
  revit_version: '2026',
  active_document: 'House.rvt',
  views: [],
});

describe('start banner', () => {
  let far: ScriptedFarSide;
  let el: HTMLElement;

  async function open(installed: number[], launch: () => unknown = () => null) {
    far = new ScriptedFarSide();
    far.host.handlers['get_revit_instances'] = () => [];
    far.host.handlers['plugin:fs|exists'] = (args) =>
      installed.some((year) => String(args['path']).includes(`Revit ${year}/`));
    far.host.handlers['launch_revit'] = launch;
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = { ...TEST_CONFIG, revitInstallRoot: '/opt/revit' };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fixture = TestBed.createComponent(LibraryCategoriesBannerComponent);
    el = fixture.nativeElement;
    await settle();
  }

  async function settle() {
    TestBed.tick();
    await flush(50);
    TestBed.tick();
  }

  afterEach(() => vi.restoreAllMocks());

  const state = () => el.querySelector('[data-test="start-banner"]')!.getAttribute('data-state');
  const startButton = () => el.querySelector<HTMLButtonElement>('[data-test="start-revit"]');
  const status = () => el.querySelector('[data-test="revit-status"]')!;
  const alerts = () =>
    TestBed.inject(ToasterService)
      .toasts()
      .filter((t) => t.type === 'alert');

  it('without an installed Revit the start button says so and starts nothing', async () => {
    await open([]);
    expect(state()).toBe('no-revit');
    expect(status().textContent).toContain('revit-not-connected');
    startButton()!.click();
    await settle();
    expect(far.host.callsOf('launch_revit')).toEqual([]);
    expect(alerts().map((t) => [t.title, t.body])).toEqual([
      ['launch-revit-failed.title', 'launch-revit-failed.body'],
    ]);
    expect(state()).toBe('no-revit');
    expect(startButton()!.disabled).toBe(false);
  });

  it('starts the newest installed Revit once and waits until an instance reports', async () => {
    await open([2024, 2026, 2023]);
    startButton()!.click();
    startButton()!.click();
    await settle();
    expect(far.host.callsOf('launch_revit').map((c) => c.args)).toEqual([{ version: 2026 }]);
    expect(state()).toBe('revit-loading');
    expect(startButton()!.disabled).toBe(true);
    startButton()!.click();
    await settle();
    expect(far.host.callsOf('launch_revit')).toHaveLength(1);

    far.host.emit('revit-document-state', [instance('r1')]);
    await settle();
    expect(state()).toBe('connected');
    expect(startButton()).toBeNull();
    expect(el.querySelector('app-upload-button')).not.toBeNull();
    expect(status().textContent).toContain('revit-connected');
    const dots = [...status().querySelectorAll<HTMLElement>('.dot')];
    expect(dots.map((d) => d.style.background)).toEqual(Array(3).fill('rgb(31, 193, 107)'));
  });

  it('a refused start ends the waiting at once', async () => {
    await open([2025], () => {
      throw 'Revit could not be started';
    });
    startButton()!.click();
    await settle();
    expect(far.host.callsOf('launch_revit').map((c) => c.args)).toEqual([{ version: 2025 }]);
    expect(state()).toBe('no-revit');
    expect(startButton()!.disabled).toBe(false);
  });
});
