import { Project } from '../project.models';
import {
  groupByTeam,
  isActiveProject,
  offersConnect,
  searchProjects,
  sortByEdited,
} from './project-list';

const p = (id: string, extra: Partial<Project> = {}): Project => ({ id, name: id, ...extra });
const day = (d: number) => new Date(Date.UTC(2026, 11, d));
const ids = (list: readonly Project[]) => list.map((x) => x.id);

describe('isActiveProject', () => {
  const running = (file: string) => [{ id: 'i1', status: 'QUEUED', originalFilename: file }];
  it.each([
    ['last import matches', p('a', { lastImportedFileName: 'Tower.rvt' }), 'Tower.rvt', true],
    ['first running import matches', p('a', { activeImports: running('Tower.rvt') }), 'Tower.rvt', true],
    [
      'only a later running import matches',
      p('a', { activeImports: [...running('Other.rvt'), ...running('Tower.rvt')] }),
      'Tower.rvt',
      false,
    ],
    ['another file', p('a', { lastImportedFileName: 'Tower.rvt' }), 'Harbour.rvt', false],
    ['no document open', p('a', { lastImportedFileName: 'Tower.rvt' }), null, false],
    ['never synced, no document', p('a'), null, false],
    ['never synced, a document', p('a'), 'Tower.rvt', false],
    ['case differs', p('a', { lastImportedFileName: 'tower.rvt' }), 'Tower.rvt', false],
  ])('%s', (_, project, document, expected) => {
    expect(isActiveProject(project, document)).toBe(expected);
  });
});

describe('sortByEdited', () => {
  const list = [
    p('mid', { edited: day(10) }),
    p('none', { edited: null }),
    p('new', { edited: day(12) }),
    p('old', { edited: day(1) }),
    p('mid2', { edited: day(10) }),
  ];
  it('sorts newest first, equal dates in received order, undated last', () => {
    expect(ids(sortByEdited(list, true))).toEqual(['new', 'mid', 'mid2', 'old', 'none']);
  });
  it('toggles to oldest first, undated still last', () => {
    expect(ids(sortByEdited(list, false))).toEqual(['old', 'mid', 'mid2', 'new', 'none']);
  });
  it('leaves its input alone', () => {
    sortByEdited(list, true);
    expect(ids(list)).toEqual(['mid', 'none', 'new', 'old', 'mid2']);
  });
});

describe('groupByTeam', () => {
  it('puts the private projects first, then one group per team by name, each in the given order', () => {
    const sorted = [
      p('b1', { team: 'B' }),
      p('a1', { team: 'A' }),
      p('b2', { team: 'B' }),
      p('own', { team: null }),
      p('a2', { team: 'A' }),
      p('b3', { team: 'B' }),
    ];
    expect(groupByTeam(sorted).map((g) => [g.team, ids(g.projects)])).toEqual([
      [null, ['own']],
      ['A', ['a1', 'a2']],
      ['B', ['b1', 'b2', 'b3']],
    ]);
  });
  it('counts a missing or blank team as private and makes no empty groups', () => {
    const groups = groupByTeam([p('x', { team: 'Z' }), p('y'), p('z', { team: '  ' })]);
    expect(groups.map((g) => [g.team, ids(g.projects)])).toEqual([
      [null, ['y', 'z']],
      ['Z', ['x']],
    ]);
    expect(groupByTeam([p('t', { team: 'T' })]).map((g) => g.team)).toEqual(['T']);
    expect(groupByTeam([])).toEqual([]);
  });
});

describe('searchProjects', () => {
  const list = [
    p('1', { name: 'Harbour Office', edited: day(3) }),
    p('2', { name: 'Tower', edited: day(5) }),
    p('3', { name: 'harbour hotel', edited: day(4) }),
    { id: '4', edited: day(9) } as Project,
  ];
  it.each([
    ['HARB', true, ['3', '1']],
    ['harb', false, ['1', '3']],
    ['tow', true, ['2']],
    ['r h', true, ['3']],
    ['nothing', true, []],
  ])('"%s" (newest first: %s) finds %j', (term, newest, expected) => {
    expect(ids(searchProjects(list, term as string, newest as boolean))).toEqual(expected);
  });
});

describe('offersConnect', () => {
  it.each([
    [0, 2, 'Tower.rvt', true],
    [1, 2, 'Tower.rvt', false],
    [0, 0, 'Tower.rvt', false],
    [0, 2, 'Tower.ifc', false],
    [0, 2, 'Unsaved file', false],
    [0, 2, null, false],
  ])('active %i, projects %i, document %s: %s', (active, count, doc, expected) => {
    expect(offersConnect(active, count, doc)).toBe(expected);
  });
});
