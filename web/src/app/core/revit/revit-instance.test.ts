import { GetRevitInstanceDto } from '../../host/native-types';
import { applySelection, groupByVersion, readInstanceList } from './revit-instance';

const dto = (id: string, doc: string | null, version = '2024'): GetRevitInstanceDto => ({
  instance_id: id,
  revit_version: version,
  active_document: doc,
  views: [],
});

describe('applySelection', () => {
  // [case, new list, previously selected id, expected selected id]
  it.each<[string, GetRevitInstanceDto[], string | null, string | null]>([
    [
      'nothing selected, A without a document, B with one: B',
      [dto('A', null), dto('B', 'b.rvt')],
      null,
      'B',
    ],
    [
      'B selected before, both with documents: B stays',
      [dto('A', 'a.rvt'), dto('B', 'b.rvt')],
      'B',
      'B',
    ],
    [
      'nothing selected, both with documents: the first',
      [dto('A', 'a.rvt'), dto('B', 'b.rvt')],
      null,
      'A',
    ],
    [
      'the selected one disconnected: the first remaining with a document',
      [dto('A', null), dto('C', 'c.rvt'), dto('D', 'd.rvt')],
      'B',
      'C',
    ],
    [
      'the selected one disconnected, none has a document: the first',
      [dto('A', null), dto('C', null)],
      'B',
      'A',
    ],
    [
      'the selected one closed its document while another has one: the other',
      [dto('A', 'a.rvt'), dto('B', null)],
      'B',
      'A',
    ],
    ['an unsaved document counts as a document', [dto('A', null), dto('B', '')], 'A', 'B'],
    ['an empty list selects nothing', [], 'A', null],
  ])('%s', (_, list, before, expected) => {
    const result = applySelection(list, before);
    expect(result.filter((i) => i.selected).map((i) => i.instanceId)).toEqual(
      expected === null ? [] : [expected],
    );
    expect(result.map((i) => i.instanceId)).toEqual(list.map((d) => d.instance_id));
  });

  it('shows an empty document name as "Unsaved file" and keeps null as no document', () => {
    const [unsaved, none] = applySelection([dto('A', ''), dto('B', null)], null);
    expect(unsaved.activeDocument).toBe('Unsaved file');
    expect(none.activeDocument).toBeNull();
  });
});

describe('groupByVersion', () => {
  it('puts the newest version first and keeps list order inside a version', () => {
    const list = applySelection(
      [dto('a', 'x', '2024'), dto('b', 'y', '2025'), dto('c', 'z', '2024'), dto('d', null, '2023')],
      null,
    );
    expect(
      groupByVersion(list).map((g) => [g.version, g.instances.map((i) => i.instanceId)]),
    ).toEqual([
      ['2025', ['b']],
      ['2024', ['a', 'c']],
      ['2023', ['d']],
    ]);
  });

  it('sorts numerically and puts a version that is not a number ("Unknown") last', () => {
    const list = applySelection(
      [dto('a', 'x', 'Unknown'), dto('b', 'x', '999'), dto('c', 'x', '2024')],
      null,
    );
    expect(groupByVersion(list).map((g) => g.version)).toEqual(['2024', '999', 'Unknown']);
  });
});

describe('readInstanceList', () => {
  it.each<[string, unknown, boolean]>([
    ['an empty list', [], true],
    [
      'a full record',
      [
        {
          instance_id: 'a',
          revit_version: '2024',
          active_document: null,
          views: [{ id: 1, name: '3D' }],
        },
      ],
      true,
    ],
    ['not a list', { instance_id: 'a' }, false],
    [
      'a record without views',
      [{ instance_id: 'a', revit_version: '2024', active_document: null }],
      false,
    ],
    [
      'a numeric document name',
      [{ instance_id: 'a', revit_version: '2024', active_document: 5, views: [] }],
      false,
    ],
    [
      'a view without a name',
      [{ instance_id: 'a', revit_version: '2024', active_document: null, views: [{ id: 1 }] }],
      false,
    ],
  ])('%s', (_, payload, ok) => {
    expect(readInstanceList(payload) !== null).toBe(ok);
  });
});
