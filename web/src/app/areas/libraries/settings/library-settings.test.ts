import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { appProviders } from '../../../app.config';
import { AuthService } from '../../../core/auth/auth.service';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { UserService } from '../../../core/user/user.service';
import { HOST } from '../../../host/host';
import {
  FakeHost,
  FakeResponse,
  SentRequest,
  TEST_CONFIG,
  flush,
  tokenText,
} from '../../../testing/fake-host';
import { LibraryRefreshService } from '../library-category.service';
import { Library, LibraryInvitations, LibraryRefreshEvent, LibraryUser } from '../library.models';
import { LibrarySettingsCollaboratorsComponent } from './library-settings-collaborators.component';
import { LibrarySettingsGeneralComponent } from './library-settings-general.component';
import { LibrarySettingsComponent } from './library-settings.component';
import { Resolved, SettingsData } from '../library.resolvers';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

const LIB = `${TEST_CONFIG.api.library}/libraries/lib-1`;
const MARKUP = '<img src=x onerror="window.hacked=1">';

const user = (id: string, firstName: string, lastName: string, isOwner = false): LibraryUser => ({
  id,
  firstName,
  lastName,
  isOwner,
  profileImageUri: null,
  joined: new Date('2024-01-01'),
});

// The signed-in member is u-me.
const USERS = [
  user('u-c', 'Carl', 'Zeta'),
  user('u-me', 'Ada', 'Lovelace'),
  user('u-own', 'Olga', 'Owner', true),
  user('u-b', 'Bea', MARKUP),
];

const library = (permissions: string[], extra: Partial<Library> = {}): Library => ({
  id: 'lib-1',
  name: 'Studio',
  description: null,
  owner: { id: 'u-own' },
  permissions,
  ...extra,
});

@Component({
  imports: [LibrarySettingsCollaboratorsComponent, LibrarySettingsGeneralComponent],
  template: `
    <library-settings-general [library]="library()" />
    <library-settings-collaborators
      [library]="library()"
      [users]="users()"
      [invitations]="invitations()"
    />
  `,
})
class Host {
  readonly library = signal(library([]));
  readonly users = signal<LibraryUser[]>(USERS);
  readonly invitations = signal<LibraryInvitations | null>(null);
}

@Component({
  imports: [LibrarySettingsComponent],
  template: `<library-settings [library]="library()" [settings]="settings()" libraryId="lib-1" />`,
})
class PageHost {
  readonly library = signal<Resolved<Library>>({ ok: false });
  readonly settings = signal<Resolved<SettingsData>>({ ok: false });
}

describe('library settings', () => {
  let host: FakeHost;
  let routes: Record<string, (req: SentRequest) => FakeResponse>;
  let fixture: ReturnType<typeof TestBed.createComponent<Host>>;
  let el: HTMLElement;
  let navigate: ReturnType<typeof vi.spyOn>;

  beforeEach(async () => {
    host = new FakeHost();
    host.handlers['get_token'] = () => tokenText(3_600_000);
    host.handlers['get_revit_instances'] = () => [];
    routes = {
      [`GET ${TEST_CONFIG.api.accounts}/connect/userinfo`]: () => ({
        status: 200,
        body: JSON.stringify({ sub: 'u-me', given_name: 'Ada', family_name: 'Lovelace' }),
      }),
      [`GET ${TEST_CONFIG.api.library}/libraries`]: () => ({ status: 200, body: '[]' }),
    };
    host.respond = (req) => routes[`${req.method} ${req.url}`]?.(req) ?? { status: 404 };
    TestBed.configureTestingModule({
      providers: [...appProviders, { provide: HOST, useValue: host.asHost() }],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await firstValueFrom(TestBed.inject(TranslateService).use('en'));
    TestBed.inject(UserService);
    await firstValueFrom(TestBed.inject(AuthService).getToken$());
    await flush(50);
  });

  afterEach(() => {
    fixture?.destroy();
    vi.restoreAllMocks();
  });

  async function open(permissions: string[], invitations: LibraryInvitations | null = null) {
    fixture = TestBed.createComponent(Host);
    fixture.componentInstance.library.set(library(permissions));
    fixture.componentInstance.invitations.set(invitations);
    document.body.appendChild(fixture.nativeElement);
    el = fixture.nativeElement;
    await settle();
  }

  async function settle() {
    await fixture.whenStable();
    await flush(50);
    await fixture.whenStable();
  }

  const rows = () =>
    [...el.querySelectorAll('tr[data-test="collaborator"]')].map((tr) => {
      const button = tr.querySelector<HTMLButtonElement>('button');
      return [
        tr.querySelector('[data-test="collaborator-name"]')!.textContent!.trim(),
        tr.querySelector('[data-test="collaborator-role"]')!.textContent!.trim(),
        button ? `${button.dataset['test']}${button.disabled ? ' (disabled)' : ''}` : '-',
      ];
    });
  const toasts = () =>
    TestBed.inject(ToasterService)
      .toasts()
      .map((t) => [t.type, t.title]);
  const click = async (selector: string) => {
    el.querySelector<HTMLElement>(selector)!.click();
    await settle();
  };
  const dialogOpen = (selector: string) =>
    !!el.querySelector(selector)?.closest('dialog')?.hasAttribute('open');

  it('lists the owner first, then by full name, with the button each row offers the member', async () => {
    const cases: [string, string[], string[][]][] = [
      [
        'may remove',
        ['libraryuser.read', 'libraryuser.delete'],
        [
          ['Olga Owner', 'Owner', '-'],
          ['Ada Lovelace', 'Member', 'leave'],
          [`Bea ${MARKUP}`, 'Member', 'remove'],
          ['Carl Zeta', 'Member', 'remove'],
        ],
      ],
      [
        'may not remove',
        ['libraryuser.read'],
        [
          ['Olga Owner', 'Owner', '-'],
          ['Ada Lovelace', 'Member', 'leave'],
          [`Bea ${MARKUP}`, 'Member', 'remove (disabled)'],
          ['Carl Zeta', 'Member', 'remove (disabled)'],
        ],
      ],
    ];
    for (const [name, permissions, expected] of cases) {
      await open(permissions);
      expect(rows(), name).toEqual(expected);
      // Names are text: the markup made no element.
      expect(el.querySelector('img[src="x"]')).toBeNull();
      fixture.destroy();
    }
  });

  it('says why removing is not offered', async () => {
    await open(['libraryuser.read']);
    const wrap = el.querySelector('tr[data-user-id="u-c"] [data-test="remove"]')!.parentElement!;
    wrap.dispatchEvent(new MouseEvent('mouseenter'));
    await settle();
    expect(document.body.textContent).toContain(
      'You do not have permission to remove collaborators',
    );
  });

  it('without the permission to read collaborators shows no table', async () => {
    await open(['invitation.read'], { pendingInvitations: [], availableInvitations: 1 });
    expect(el.querySelector('[data-test="collaborators"]')).toBeNull();
    expect(el.querySelectorAll('[data-test="free-slot"]').length).toBe(1);
  });

  it('removing a collaborator drops the row and frees a seat; a failed removal keeps both and the dialog', async () => {
    await open(['libraryuser.read', 'libraryuser.delete', 'invitation.read', 'invitation.create'], {
      pendingInvitations: [{ id: 'inv-1', email: 'p@example.com' }],
      availableInvitations: 1,
    });
    const slots = () =>
      [...el.querySelectorAll<HTMLElement>('[data-test="invitations"] li')].map(
        (li) => li.dataset['test'],
      );
    expect(slots()).toEqual(['pending-slot', 'free-slot']);

    let answer: FakeResponse = { status: 500 };
    routes[`DELETE ${LIB}/users/u-c`] = () => answer;
    await click('tr[data-user-id="u-c"] [data-test="remove"]');
    expect(dialogOpen('[data-test="confirm-remove"]')).toBe(true);
    expect(el.querySelector('[data-test="remove-name"]')!.textContent!.trim()).toBe('Carl Zeta');

    await click('[data-test="confirm-remove"]');
    expect(dialogOpen('[data-test="confirm-remove"]')).toBe(true);
    expect(el.querySelector('[data-test="confirm-remove"]')!.classList).not.toContain('loading');
    expect(rows().map((r) => r[0])).toContain('Carl Zeta');
    expect(slots()).toEqual(['pending-slot', 'free-slot']);
    expect(toasts()).toEqual([['alert', 'Something went wrong']]);

    answer = { status: 204 };
    await click('[data-test="confirm-remove"]');
    expect(dialogOpen('[data-test="confirm-remove"]')).toBe(false);
    expect(rows().map((r) => r[0])).not.toContain('Carl Zeta');
    expect(slots()).toEqual(['pending-slot', 'free-slot', 'free-slot']);
  });

  it('leaving: a failure keeps the dialog open and usable; success opens the list in place of the page', async () => {
    await open(['libraryuser.read']);
    let answer: FakeResponse = { status: 503 };
    routes[`POST ${LIB}/leave`] = () => answer;
    await click('[data-test="leave"]');
    expect(dialogOpen('[data-test="confirm-leave"]')).toBe(true);

    await click('[data-test="confirm-leave"]');
    expect(dialogOpen('[data-test="confirm-leave"]')).toBe(true);
    const confirm = el.querySelector<HTMLButtonElement>('[data-test="confirm-leave"]')!;
    expect(confirm.disabled).toBe(false);
    expect(confirm.classList).not.toContain('loading');
    expect(navigate).not.toHaveBeenCalled();

    answer = { status: 204 };
    await click('[data-test="confirm-leave"]');
    expect(navigate).toHaveBeenCalledWith(['/libraries'], { replaceUrl: true });
  });

  it('opens in an error state when its data could not be loaded; the retry loads what the permissions allow', async () => {
    const page = TestBed.createComponent(PageHost);
    document.body.appendChild(page.nativeElement);
    const root: HTMLElement = page.nativeElement;
    await page.whenStable();
    expect(root.querySelector('[data-test="settings-error"]')).not.toBeNull();

    routes[`GET ${LIB}`] = () => ({
      status: 200,
      body: JSON.stringify(library(['libraryuser.read'])),
    });
    routes[`GET ${LIB}/users`] = () => ({ status: 200, body: JSON.stringify(USERS) });
    root.querySelector<HTMLButtonElement>('[data-test="retry"]')!.click();
    await page.whenStable();
    await flush(50);
    await page.whenStable();
    expect(root.querySelector('[data-test="settings-error"]')).toBeNull();
    expect(root.querySelectorAll('tr[data-test="collaborator"]').length).toBe(4);
    // No permission to read invitations: they were not asked for.
    expect(host.requests.some((r) => r.url.endsWith('/invitations'))).toBe(false);
    page.destroy();
  });

  describe('general form', () => {
    const field = (test: string) =>
      el.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[data-test="${test}"]`)!;
    const type = async (test: string, text: string) => {
      const input = field(test);
      input.value = text;
      input.dispatchEvent(new Event('input'));
      await settle();
    };
    const saveButton = () => field('settings-save') as unknown as HTMLButtonElement;

    it('is read-only without the permission to edit', async () => {
      await open([]);
      expect(field('settings-name').disabled).toBe(true);
      expect(field('settings-description').disabled).toBe(true);
      expect(saveButton().disabled).toBe(true);
    });

    it('a failed save keeps what was typed; a saved one is announced to the library pages', async () => {
      await open(['library.edit']);
      const events: LibraryRefreshEvent[] = [];
      TestBed.inject(LibraryRefreshService).refresh$.subscribe((e) => events.push(e));
      const puts: unknown[] = [];
      let answer: FakeResponse = { status: 500 };
      routes[`PUT ${LIB}`] = (req) => {
        puts.push(JSON.parse(new TextDecoder().decode(req.body!)));
        return answer;
      };

      await type('settings-name', 'Renamed');
      expect(saveButton().disabled).toBe(false);
      await click('[data-test="settings-save"]');
      expect(puts).toEqual([{ name: 'Renamed', description: '' }]);
      expect(field('settings-name').value).toBe('Renamed');
      expect(saveButton().disabled).toBe(false);
      expect(saveButton().classList).not.toContain('loading');
      expect(events).toEqual([]);

      answer = { status: 204 };
      const listLoads = () =>
        host.requests.filter((r) => r.method === 'GET' && r.url.endsWith('/libraries')).length;
      const loadsBefore = listLoads();
      await click('[data-test="settings-save"]');
      expect(events).toEqual([{ type: 'updateName', libraryId: 'lib-1' }]);
      expect(listLoads()).toBe(loadsBefore + 1);
      expect(toasts()).toContainEqual(['success', 'Changes saved']);
    });

    it('shows each field its own error once it changed', async () => {
      await open(['library.edit']);
      expect(el.querySelector('[data-test="name-error"]')).toBeNull();
      await type('settings-name', '');
      expect(el.querySelector('[data-test="name-error"]')!.textContent!.trim()).toBe(
        'Name is required',
      );
      expect(saveButton().disabled).toBe(true);
      await type('settings-name', 'Studio');
      await type('settings-description', 'd'.repeat(151));
      expect(el.querySelector('[data-test="description-error"]')!.textContent!.trim()).toBe(
        'Max 150 characters allowed (151 characters entered)',
      );
      expect(field('settings-description').maxLength).toBe(500);
      expect(saveButton().disabled).toBe(true);
    });
  });
});
