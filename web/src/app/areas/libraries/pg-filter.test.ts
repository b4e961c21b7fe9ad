import { ParameterGroup } from './library.models';
import { pgFilter } from './pg-filter';

const g = (name: string, ...params: [string, string | null][]): ParameterGroup => ({
  name,
  parameters: params.map(([n, value]) => ({ name: n, value })),
});

describe('pgFilter', () => {
  const groups = [
    g('Dimensions', ['Width', '900'], ['Height', ''], ['Depth', '40']),
    g('Identity', ['URL', null], ['Model', '']),
    g('Constraints', ['Offset', '0']),
  ];

  it.each<[string, { filterEmpty?: boolean }, string[]]>([
    [
      'by default keeps only set values ("0" counts) and drops emptied groups',
      {},
      ['Constraints: Offset=0', 'Dimensions: Depth=40, Width=900'],
    ],
    [
      'without filtering keeps every parameter and group, sorted',
      { filterEmpty: false },
      [
        'Constraints: Offset=0',
        'Dimensions: Depth=40, Height=, Width=900',
        'Identity: Model=, URL=null',
      ],
    ],
  ])('%s', (_, options, expected) => {
    const shown = pgFilter(groups, options).map(
      (group) => `${group.name}: ${group.parameters.map((p) => `${p.name}=${p.value}`).join(', ')}`,
    );
    expect(shown).toEqual(expected);
  });

  it('leaves the given groups untouched and takes nothing as none', () => {
    const copy = structuredClone(groups);
    pgFilter(groups);
    expect(groups).toEqual(copy);
    expect(pgFilter(null)).toEqual([]);
    expect(pgFilter([{ name: 'x', parameters: null as never }])).toEqual([]);
  });
});
