import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import {
  InvitationsService,
  LibraryInvitation,
} from '../../../core/invitations/invitations.service';
import { ConfettiService } from '../../../ui/confetti/confetti.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibrariesService } from '../libraries.service';
import { LibraryInvitationCardComponent } from './library-invitation-card.component';
import { stubModalDialogs } from '../../../ui/modal/dialog-testing';

beforeAll(stubModalDialogs);

const MARKUP = '<img src=x onerror="window.hacked=1">';
const invitation: LibraryInvitation = {
  id: 'inv-1',
  libraryName: MARKUP,
  owner: { firstName: 'Erik', lastName: '<b>Lund</b>' },
  thumbnailImages: ['https://img.test/1.png'],
};

@Component({
  imports: [LibraryInvitationCardComponent],
  template: `<library-invitation-card [invitation]="invitation" />`,
})
class Host {
  readonly invitation = invitation;
}

describe('library-invitation-card', () => {
  let far: ScriptedFarSide;
  let fire: { mock: { calls: unknown[][] } };

  beforeEach(() => {
    far = new ScriptedFarSide();
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    fire = vi.spyOn(TestBed.inject(ConfettiService), 'fire').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('en', {
      'home.invitation-card.title': 'You are invited to {{ library }}',
      'home.invitation-card.body': '{{ user }} invited you',
    });
    translate.use('en');
  });

  /** Requests to the library service still waiting for an answer. */
  const libraryRequests = () => far.pending.filter((p) => p.url.origin === TEST_CONFIG.api.library);

  afterEach(() => vi.restoreAllMocks());

  async function open() {
    const fixture = TestBed.createComponent(Host);
    const settle = async () => {
      fixture.detectChanges();
      await flush(50);
      fixture.detectChanges();
    };
    await settle();
    const el: HTMLElement = fixture.nativeElement;
    const button = (test: string) => el.querySelector<HTMLButtonElement>(`[data-test="${test}"]`)!;
    const click = async (test: string) => {
      button(test).click();
      await settle();
    };
    const dialogOpen = () => el.querySelector('dialog')!.hasAttribute('open');
    return { el, button, click, settle, dialogOpen };
  }

  it('shows the library and owner names as text', async () => {
    const { el } = await open();
    expect(el.textContent).toContain(`You are invited to ${MARKUP}`);
    expect(el.textContent).toContain('Erik <b>Lund</b> invited you');
    expect(el.querySelector('img[src="x"], b')).toBeNull();
  });

  it('accepting: loading until the invitations and the libraries are reloaded, then confetti', async () => {
    const { button, click, settle } = await open();
    await click('accept');
    expect(button('accept').classList.contains('loading')).toBe(true);
    expect(button('decline').disabled).toBe(true);

    const accept = far.take('/invitations/inv-1/accept');
    expect(accept.req.method).toBe('POST');
    accept.answer({ status: 204 });
    await settle();
    far.take('/invitations').answer(json([]));
    await settle();
    expect(fire.mock.calls).toEqual([]);
    far.take('/libraries').answer(json([{ id: 'tower', name: 'Tower', owner: { id: 'e' } }]));
    await settle();

    expect(TestBed.inject(InvitationsService).invitations()).toEqual([]);
    expect(
      TestBed.inject(LibrariesService)
        .libraries()
        .map((l) => l.id),
    ).toEqual(['tower']);
    expect(fire.mock.calls).toHaveLength(1);
    expect(button('accept').classList.contains('loading')).toBe(false);
  });

  it('a failed accept clears the loading state and leaves the card as it was', async () => {
    TestBed.inject(InvitationsService);
    const { button, click, settle } = await open();
    await click('accept');
    far.take('/invitations/inv-1/accept').answer(json({ errors: [{ errorMessage: 'gone' }] }, 404));
    await settle();

    expect(button('accept').classList.contains('loading')).toBe(false);
    expect(button('accept').disabled).toBe(false);
    expect(button('decline').disabled).toBe(false);
    expect(libraryRequests()).toEqual([]);
    expect(fire.mock.calls).toEqual([]);
  });

  it('declining asks first; going back sends nothing', async () => {
    const { click, dialogOpen } = await open();
    await click('decline');
    expect(dialogOpen()).toBe(true);
    await click('cancel-decline');
    expect(dialogOpen()).toBe(false);
    expect(libraryRequests()).toEqual([]);
  });

  it('a confirmed decline posts, reloads the invitations and closes; a failed one keeps the dialog usable', async () => {
    const { button, click, settle, dialogOpen } = await open();
    await click('decline');
    await click('confirm-decline');
    expect(button('confirm-decline').classList.contains('loading')).toBe(true);
    far.take('/invitations/inv-1/decline').answer(json({ errors: [] }, 500));
    await settle();
    expect(button('confirm-decline').classList.contains('loading')).toBe(false);
    expect(button('confirm-decline').disabled).toBe(false);
    expect(dialogOpen()).toBe(true);

    await click('confirm-decline');
    far.take('/invitations/inv-1/decline').answer({ status: 204 });
    await settle();
    far.take('/invitations').answer(json([]));
    await settle();
    expect(dialogOpen()).toBe(false);
    expect(button('decline').classList.contains('loading')).toBe(false);
    expect(await firstValueFrom(TestBed.inject(InvitationsService).invitations$)).toEqual([]);
  });
});
