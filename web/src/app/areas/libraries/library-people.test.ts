import { LibraryUser } from './library.models';
import { avatarOrder, avatarStack, collaboratorAction, collaboratorOrder } from './library-people';

const u = (
  id: string,
  joined: string | null,
  isOwner = false,
  first = id,
  last = 'X',
): LibraryUser => ({
  id,
  firstName: first,
  lastName: last,
  isOwner,
  joined: joined ? new Date(joined) : null,
});

describe('library people', () => {
  it.each<[string, LibraryUser[], string[]]>([
    [
      'owner first though joined last',
      [u('a', '2024-01-01'), u('o', '2025-01-01', true)],
      ['o', 'a'],
    ],
    [
      'then by joining date',
      [
        u('c', '2024-03-01'),
        u('o', '2023-01-01', true),
        u('a', '2024-01-01'),
        u('b', '2024-02-01'),
      ],
      ['o', 'a', 'b', 'c'],
    ],
    ['an unknown date goes last', [u('x', null), u('a', '2024-01-01')], ['a', 'x']],
    ['empty', [], []],
  ])('avatar order: %s', (_, users, expected) => {
    expect(avatarOrder(users).map((x) => x.id)).toEqual(expected);
  });

  it.each<[number, string[], number]>([
    [0, [], 0],
    [3, ['o', 'a', 'b'], 0],
    [4, ['o', 'a', 'b'], 1],
    [7, ['o', 'a', 'b'], 4],
  ])('%i members: three avatars, then "+N"', (count, shown, more) => {
    const users = [
      u('o', '2020-01-01', true),
      ...['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) => u(id, `2024-0${i + 1}-01`)),
    ].slice(0, count);
    const stack = avatarStack(users.reverse());
    expect(stack.shown.map((x) => x.id)).toEqual(shown);
    expect(stack.more).toBe(more);
  });

  it('the "+N" tooltip names the rest one per line, markup left as text', () => {
    const users = [
      u('o', '2020-01-01', true),
      u('a', '2021-01-01'),
      u('b', '2022-01-01'),
      u('c', '2023-01-01', false, '<b>Eve</b>', 'Smith'),
      u('d', '2024-01-01', false, 'Dan', 'Brown'),
    ];
    expect(avatarStack(users).moreNames).toBe('<b>Eve</b> Smith\nDan Brown');
  });

  it('collaborators: owner first, then by full name', () => {
    const users = [
      u('1', null, false, 'Zoe', 'A'),
      u('2', null, false, 'Ann', 'B'),
      u('3', null, true, 'Max', 'O'),
    ];
    expect(collaboratorOrder(users).map((x) => x.firstName)).toEqual(['Max', 'Ann', 'Zoe']);
  });

  it.each<[string, LibraryUser, string | null, boolean, string]>([
    ["the owner's row offers nothing", u('o', null, true), 'o', true, 'none'],
    ['own row offers Leave, never remove', u('me', null), 'me', true, 'leave'],
    ["another member's row offers remove", u('x', null), 'me', true, 'remove'],
    ['remove is disabled without the permission', u('x', null), 'me', false, 'remove-disabled'],
  ])('%s', (_, user, me, canRemove, expected) => {
    expect(collaboratorAction(user, me, canRemove)).toBe(expected);
  });
});
