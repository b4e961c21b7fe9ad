import { Project } from '../project.models';
import {
  cardPicture,
  editedText,
  editedTooltip,
  isIfcModel,
  locationText,
  revitBadge,
} from './project-card.rules';
import { timeAgo } from './time-ago';

const p = (extra: Partial<Project> = {}): Project => ({ id: 'p', name: 'P', ...extra });
const NOW = Date.UTC(2026, 11, 18, 12, 0, 0);
const ago = (ms: number) => new Date(NOW - ms);
const S = 1000;
const MIN = 60 * S;
const H = 60 * MIN;
const D = 24 * H;

describe('cardPicture', () => {
  const all = p({ imageUrl: 'https://x/p.png', lastImportedFileName: 'T.rvt' });
  it.each([
    ['a failed import wins over everything', all, true, true, 'failed'],
    ['a watched import wins over the picture', all, false, true, 'syncing'],
    ['the picture wins over the house', all, false, false, 'image'],
    ['a synced model without picture: the house', p({ lastImportedFileName: 'T.rvt' }), false, false, 'house'],
    ['nothing synced', p(), false, false, 'none'],
    ['an empty picture address counts as none', p({ imageUrl: '' }), false, false, 'none'],
  ])('%s', (_, project, failed, watching, expected) => {
    expect(cardPicture(project, failed, watching)).toBe(expected);
  });
});

describe('the edited line', () => {
  it.each([
    [30 * S, 'Just now'],
    [H + 59 * MIN, '1 hour ago'],
    [23 * H, '23 hours ago'],
    [D, '1 day ago'],
    [25 * H, 'Dec 17, 2026'],
    [400 * D, 'Nov 13, 2025'],
  ])('%i ms back reads %s', (back, expected) => {
    expect(editedText(ago(back), NOW)).toBe(expected);
  });

  it('has the full date and time as its tooltip', () => {
    expect(editedTooltip(new Date(2026, 0, 5, 7, 3))).toBe('Jan 5, 2026, 07:03');
  });
});

describe('timeAgo', () => {
  it.each([
    [0, 'Just now'],
    [59 * S, 'Just now'],
    [-5 * MIN, 'Just now'],
    [MIN, '1 minute ago'],
    [2 * MIN + 59 * S, '2 minutes ago'],
    [H, '1 hour ago'],
    [47 * H, '1 day ago'],
    [29 * D, '29 days ago'],
    [30 * D, '1 month ago'],
    [364 * D, '12 months ago'],
    [365 * D, '1 year ago'],
    [3 * 365 * D, '3 years ago'],
  ])('%i ms back: %s', (back, expected) => {
    expect(timeAgo(ago(back), NOW)).toBe(expected);
  });
});

describe('locationText', () => {
  it.each([
    [{ streetAddress: 'Kaigata 1', city: 'Bergen', country: 'Norway' }, 'Kaigata 1, Bergen, Norway'],
    [{ city: 'Bergen', country: 'Norway' }, 'Bergen, Norway'],
    [{ streetAddress: 'Kaigata 1', city: 'Bergen' }, 'Kaigata 1, Bergen'],
    [{ streetAddress: 'Kaigata 1', country: 'Norway' }, 'Kaigata 1 Norway'],
    [{ country: 'Norway' }, 'Norway'],
    [{ streetAddress: ' ', city: '', country: null }, ''],
    [null, ''],
    [undefined, ''],
  ])('%j -> "%s"', (location, expected) => {
    expect(locationText(location)).toBe(expected);
  });
});

describe('revitBadge', () => {
  const running = (file: string | null, view = 'Running view') => [
    { id: 'i', status: 'QUEUED', originalFilename: file, viewName: view },
  ];
  const last = { lastImportedFileName: 'Last.rvt', lastImportedViewName: 'Last view' };
  it.each([
    ['the running Revit import first', p({ ...last, activeImports: running('Run.rvt') }), { name: 'Run.rvt', view: 'Running view' }],
    ['a running IFC import falls back to the last Revit one', p({ ...last, activeImports: running('Run.ifc') }), { name: 'Last.rvt', view: 'Last view' }],
    ['the last import alone', p(last), { name: 'Last.rvt', view: 'Last view' }],
    ['an upper-case extension', p({ lastImportedFileName: 'LAST.RVT' }), { name: 'LAST.RVT', view: null }],
    ['the last import was IFC', p({ lastImportedFileName: 'Model.ifc' }), null],
    ['nothing synced', p({ activeImports: running(null) }), null],
  ])('%s', (_, project, expected) => {
    expect(revitBadge(project)).toEqual(expected);
  });

  it('tells an IFC model from others', () => {
    expect(isIfcModel(p({ lastImportedFileName: 'Model.ifc' }))).toBe(true);
    expect(isIfcModel(p({ lastImportedFileName: 'Model.rvt' }))).toBe(false);
    expect(isIfcModel(p())).toBe(false);
  });
});
