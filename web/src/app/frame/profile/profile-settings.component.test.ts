import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';
import { AuthService } from '../../core/auth/auth.service';
import { AppConfigService } from '../../core/config/app-config.service';
import { HOST } from '../../host/host';
import { FakeHost, TEST_CONFIG, flush } from '../../testing/fake-host';
import { ProfileSettingsComponent } from './profile-settings.component';
import { stubModalDialogs } from '../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

describe('app-profile-settings', () => {
  let host: FakeHost;
  let folders: Set<string>;
  let picked: string | null;
  const logout = vi.fn();

  async function setup() {
    host = new FakeHost();
    folders = new Set(['/data/new']);
    picked = null;
    host.handlers['get_downloads_directory'] = () => '/home/ada/Downloads';
    host.handlers['set_downloads_directory'] = () => null;
    host.handlers['open_external_url'] = () => null;
    host.handlers['plugin:app|version'] = () => '1.4.0';
    host.handlers['plugin:fs|exists'] = (args) => folders.has(args['path'] as string);
    host.handlers['plugin:dialog|open'] = () => picked;
    localStorage.clear();
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService(),
        { provide: HOST, useValue: host.asHost() },
        { provide: AuthService, useValue: { logout } },
      ],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    const fixture = TestBed.createComponent(ProfileSettingsComponent);
    fixture.componentRef.setInput('user', {
      userId: 'u-1',
      firstName: 'Ada',
      lastName: 'Lovelace',
      occupation: '',
      profileImageUrl: '',
      company: 'Analytical',
    });
    document.body.appendChild(fixture.nativeElement);
    fixture.detectChanges();
    await flush();
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const path = () => el.querySelector('.path')!;
    const browse = async () => {
      el.querySelector<HTMLButtonElement>('button.browse')!.click();
      await flush();
      fixture.detectChanges();
    };
    return { fixture, el, path, browse };
  }

  it('shows the downloads folder, marked when it does not exist', async () => {
    const { path } = await setup();
    expect(path().textContent!.trim()).toBe('/home/ada/Downloads');
    expect(path().classList).toContain('error');
  });

  it('keeps the folder when the picker is cancelled or the choice does not exist, stores a new one that does', async () => {
    const { path, browse } = await setup();

    await browse(); // cancelled
    picked = '/gone';
    await browse();
    expect(host.callsOf('set_downloads_directory')).toEqual([]);
    expect(path().textContent!.trim()).toBe('/home/ada/Downloads');

    picked = '/data/new';
    await browse();
    expect(host.callsOf('set_downloads_directory').map((c) => c.args)).toEqual([
      { path: '/data/new' },
    ]);
    expect(path().textContent!.trim()).toBe('/data/new');
    expect(path().classList).not.toContain('error');
  });

  it('stores the chosen country as the project location', async () => {
    const { fixture, el } = await setup();
    el.querySelector<HTMLButtonElement>('orvel-dropdown .wrapper > button')!.click();
    fixture.detectChanges();
    const search = el.querySelector<HTMLInputElement>('orvel-dropdown input.search')!;
    search.value = 'swed';
    search.dispatchEvent(new Event('input'));
    fixture.detectChanges();
    const items = el.querySelectorAll<HTMLButtonElement>('orvel-dropdown button.item');
    expect(Array.from(items).map((b) => b.textContent!.trim())).toEqual(['Sweden']);

    items[0].click();
    fixture.detectChanges();

    expect(localStorage.getItem('project-location-iso')).toBe('SE');
    expect(el.querySelector('orvel-dropdown .label')!.textContent).toBe('Sweden');
  });

  it('opens the account page and logs out through the auth service', async () => {
    const { el } = await setup();
    const buttons = el.querySelectorAll<HTMLButtonElement>('.account-actions button');
    buttons[0].click();
    buttons[1].click();
    expect(host.callsOf('open_external_url').map((c) => c.args)).toEqual([
      { url: `${TEST_CONFIG.web.accounts}/profile` },
    ]);
    expect(logout).toHaveBeenCalled();
  });
});
