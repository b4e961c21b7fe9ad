import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { InvitationsService } from '../../../core/invitations/invitations.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibrariesService } from '../libraries.service';
import { Library } from '../library.models';
import {
  LibrariesHomeData,
  LibraryHomeComponent,
  visibleLibraries,
} from './library-home.component';

const MARKUP = '<img src=x onerror="window.hacked=1">';

const lib = (id: string, name: string): Library => ({
  id,
  name,
  owner: { id: 'someone', firstName: 'Erik', lastName: 'Lund' },
  numberOfFiles: 0,
  images: [],
});

describe('visibleLibraries', () => {
  const all = [lib('b', 'beta'), lib('z', 'Zeta'), lib('a', 'Alpha'), lib('u', 'Äpfel')];
  const names = (l: Library[]) => l.map((x) => x.name);

  it.each([
    // A locale comparison, not code points: "Äpfel" sits with the A's, "beta" before "Zeta".
    { term: '', ascending: true, want: ['Alpha', 'Äpfel', 'beta', 'Zeta'] },
    { term: '', ascending: false, want: ['Zeta', 'beta', 'Äpfel', 'Alpha'] },
    { term: 'ETA', ascending: true, want: ['beta', 'Zeta'] },
    { term: ' ph ', ascending: true, want: ['Alpha'] },
    { term: 'äp', ascending: true, want: ['Äpfel'] },
    { term: 'nothing', ascending: true, want: [] },
  ])('"$term", ascending $ascending', ({ term, ascending, want }) => {
    expect(names(visibleLibraries(all, term, ascending))).toEqual(want);
  });

  it('reads a missing name as empty', () => {
    const odd = { ...lib('n', 'x'), name: null as unknown as string };
    expect(visibleLibraries([odd, lib('a', 'a')], '', true).map((l) => l.id)).toEqual(['n', 'a']);
  });
});

@Component({
  imports: [LibraryHomeComponent],
  template: `<library-home [data]="data()" />`,
})
class Host {
  readonly data = signal<LibrariesHomeData>({
    ok: true,
    value: { libraries: [], invitations: [] },
  });
}

describe('library-home', () => {
  let far: ScriptedFarSide;
  let libraries: Library[];

  beforeEach(async () => {
    far = new ScriptedFarSide();
    libraries = [lib('b', 'beta'), lib('m', MARKUP), lib('a', 'Alpha')];
    far.auto = (url) => {
      if (url.pathname === '/libraries') return json(libraries);
      if (url.pathname === '/invitations') return json([]);
      if (url.pathname.endsWith('/users')) return json([]);
      return undefined;
    };
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  async function open(data?: LibrariesHomeData) {
    await firstValueFrom(TestBed.inject(LibrariesService).getLibraries$());
    const fixture = TestBed.createComponent(Host);
    if (data) fixture.componentInstance.data.set(data);
    const settle = async () => {
      fixture.detectChanges();
      await flush(50);
      fixture.detectChanges();
    };
    await settle();
    const el: HTMLElement = fixture.nativeElement;
    const cardIds = () =>
      Array.from(el.querySelectorAll('library-card')).map((c) => c.getAttribute('data-library-id'));
    const type = async (text: string) => {
      const input = el.querySelector<HTMLInputElement>('orvel-search input')!;
      input.value = text;
      input.dispatchEvent(new Event('input'));
      await settle();
    };
    const click = async (selector: string) => {
      el.querySelector<HTMLElement>(selector)!.click();
      await settle();
    };
    return { fixture, el, cardIds, type, click, settle };
  }

  it('sorts by name, reverses on each press, and filters by contained text', async () => {
    const { el, cardIds, type, click } = await open();
    // "<" sorts before letters.
    expect(cardIds()).toEqual(['m', 'a', 'b']);
    const arrow = () => el.querySelector('[data-test="sort-name"] i')!.classList.contains('turned');
    expect(arrow()).toBe(false);

    await click('[data-test="sort-name"]');
    expect(cardIds()).toEqual(['b', 'a', 'm']);
    expect(arrow()).toBe(true);
    await click('[data-test="sort-name"]');
    expect(cardIds()).toEqual(['m', 'a', 'b']);

    await type('ALP');
    expect(cardIds()).toEqual(['a']);
    // The name is text, not markup.
    await type('ONERROR');
    expect(cardIds()).toEqual(['m']);
    expect(el.querySelector('library-card img[src="x"]')).toBeNull();
    expect(
      el
        .querySelector('[data-library-id="m"] [data-test="library-card-name"]')!
        .textContent!.trim(),
    ).toBe(MARKUP);
  });

  it('shows the empty search result for a text matching nothing; its button clears the field', async () => {
    const { el, cardIds, type, settle } = await open();
    await type('zzz');
    expect(cardIds()).toEqual([]);
    const empty = el.querySelector('empty-search-result')!;
    expect(empty.textContent).toContain('zzz');
    empty.querySelector('button')!.click();
    await settle();
    expect(el.querySelector<HTMLInputElement>('orvel-search input')!.value).toBe('');
    expect(el.querySelector('empty-search-result')).toBeNull();
    expect(cardIds()).toHaveLength(3);
  });

  it('follows the app-wide lists: a reload shows without reopening the page', async () => {
    const { settle, cardIds, el } = await open();
    libraries = [...libraries, lib('n', 'Newcomer')];
    await firstValueFrom(TestBed.inject(LibrariesService).getLibraries$());
    far.auto = (url) =>
      url.pathname === '/invitations'
        ? json([
            {
              id: 'i1',
              libraryName: 'Tower',
              owner: { firstName: 'E', lastName: 'L' },
              thumbnailImages: [],
            },
          ])
        : url.pathname.endsWith('/users')
          ? json([])
          : undefined;
    await firstValueFrom(TestBed.inject(InvitationsService).getInvitations$());
    await settle();
    expect(cardIds()).toContain('n');
    expect(el.querySelectorAll('library-invitation-card')).toHaveLength(1);
  });

  it('opens in an error state when its loads failed; retry loads again until they succeed', async () => {
    const { el, cardIds, click, settle } = await open({ ok: false });
    expect(el.querySelector('[data-test="library-home-error"]')).not.toBeNull();
    expect(cardIds()).toEqual([]);

    // The first retry fails too: the error state stays and the button is usable again.
    far.auto = () => undefined;
    await click('[data-test="retry"]');
    const retry = () => el.querySelector<HTMLButtonElement>('[data-test="retry"]')!;
    expect(retry().classList.contains('loading')).toBe(true);
    far.take('/libraries').answer(json({ errors: [] }, 500));
    far.take('/invitations').answer(json([]));
    await settle();
    expect(retry().classList.contains('loading')).toBe(false);
    expect(retry().disabled).toBe(false);

    await click('[data-test="retry"]');
    far.take('/libraries').answer(json([lib('a', 'Alpha')]));
    far.take('/invitations').answer(json([]));
    await settle();
    for (const p of far.pending.splice(0)) p.answer(json([]));
    await settle();
    expect(el.querySelector('[data-test="library-home-error"]')).toBeNull();
    expect(cardIds()).toEqual(['a']);
  });
});
