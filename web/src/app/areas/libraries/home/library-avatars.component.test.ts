import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { LibraryUser } from '../library.models';
import { LibraryAvatarsComponent } from './library-avatars.component';

const user = (
  id: string,
  joinedDay: number | null,
  extra: Partial<LibraryUser> = {},
): LibraryUser => ({
  id,
  firstName: `First${id}`,
  lastName: `Last${id}`,
  isOwner: false,
  joined: joinedDay === null ? null : new Date(Date.UTC(2026, 0, joinedDay)),
  ...extra,
});

@Component({
  imports: [LibraryAvatarsComponent],
  template: `<library-avatars [users]="users()" [stackImages]="stacked()" />`,
})
class Host {
  readonly users = signal<LibraryUser[]>([]);
  readonly stacked = signal(true);
}

describe('library-avatars', () => {
  function setup(users: LibraryUser[], stacked = true) {
    const fixture = TestBed.createComponent(Host);
    fixture.componentInstance.users.set(users);
    fixture.componentInstance.stacked.set(stacked);
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    const avatars = () => Array.from(el.querySelectorAll<HTMLElement>('[data-test="avatar"]'));
    const more = () => el.querySelector<HTMLElement>('[data-test="avatars-more"]');
    /** The tooltip text shown while hovering `target`. */
    const tooltipOf = (target: Element) => {
      target.dispatchEvent(new MouseEvent('mouseenter'));
      const shown = Array.from(document.querySelectorAll<HTMLElement>('app-tooltip')).filter(
        (t) => !t.hidden,
      );
      target.dispatchEvent(new MouseEvent('mouseleave'));
      return shown.map((t) => t.querySelector('.content')!.textContent!.trim());
    };
    return { fixture, avatars, more, tooltipOf };
  }

  // Joined out of order, the owner listed after others, one joining date unreadable.
  const byId = Object.fromEntries(
    [
      user('3', 9),
      user('2', 5),
      user('x', null),
      user('o', 20, { isOwner: true }),
      user('1', 1),
    ].map((u) => [u.id, u]),
  );
  const members = ['3', '2', 'x', 'o', '1'].map((id) => byId[id]);
  const nameOf = (el: HTMLElement) => el.querySelector('.visually-hidden')!.textContent!.trim();

  it.each([
    { listed: ['3'], shown: ['3'], more: null, moreNames: null },
    { listed: ['3', '2', 'o'], shown: ['o', '2', '3'], more: null, moreNames: null },
    { listed: ['3', '2', 'x', 'o'], shown: ['o', '2', '3'], more: '+1', moreNames: 'Firstx Lastx' },
    {
      listed: ['3', '2', 'x', 'o', '1'],
      shown: ['o', '1', '2'],
      more: '+2',
      moreNames: 'First3 Last3\nFirstx Lastx',
    },
  ])(
    'stacked $listed: owner first, then by joining date, the rest behind "+N"',
    ({ listed, shown, more, moreNames }) => {
      const { avatars, more: badge, tooltipOf } = setup(listed.map((id) => byId[id]));
      expect(avatars().map(nameOf)).toEqual(shown.map((id) => `First${id} Last${id}`));
      // The earlier avatar lies on top of the later ones.
      const z = avatars().map((a) => Number(a.style.zIndex));
      expect(z).toEqual([...z].sort((a, b) => b - a));
      expect(new Set(z).size).toBe(z.length);
      expect(badge()?.textContent!.trim() ?? null).toBe(more);
      if (moreNames !== null) {
        expect(tooltipOf(badge()!)).toEqual([moreNames]);
      }
    },
  );

  it('unstacked shows every member and no badge', () => {
    const { avatars, more } = setup(members, false);
    expect(avatars().map(nameOf)).toEqual(
      ['o', '1', '2', '3', 'x'].map((id) => `First${id} Last${id}`),
    );
    expect(more()).toBeNull();
  });

  it('names each avatar in its tooltip and inserts names as text, never markup', () => {
    const markup = '<img src=x onerror="window.hacked=1">';
    const people = [
      user('o', 1, { isOwner: true, firstName: 'Ada', lastName: 'Lovelace' }),
      user('a', 2),
      user('b', 3),
      user('m', 4, { firstName: markup, lastName: '<b>x</b>' }),
    ];
    const { avatars, more, tooltipOf } = setup(people);
    expect(tooltipOf(avatars()[0])).toEqual(['Ada Lovelace']);
    expect(tooltipOf(more()!)).toEqual([`${markup} <b>x</b>`]);
    expect(document.querySelector('app-tooltip img, app-tooltip b')).toBeNull();
  });

  it('shows the picture when there is one and the initials when it fails to load', () => {
    const { fixture, avatars } = setup([
      user('o', 1, { isOwner: true, profileImageUri: 'https://img.test/o.png' }),
      user('p', 2, { firstName: 'émile', lastName: 'zola' }),
    ]);
    const img = avatars()[0].querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://img.test/o.png');
    expect(avatars()[1].textContent).toContain('ÉZ');
    img.dispatchEvent(new Event('error'));
    fixture.detectChanges();
    expect(avatars()[0].querySelector('img')).toBeNull();
    expect(avatars()[0].textContent).toContain('FL');
  });
});
