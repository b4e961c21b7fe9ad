import { ParameterGroup } from '../library.models';
import { firstRows, rowCount } from './first-rows.pipe';

const group = (name: string, n: number): ParameterGroup => ({
  name,
  parameters: Array.from({ length: n }, (_, i) => ({ name: `${name}${i}`, value: String(i) })),
});

describe('firstRows', () => {
  const groups = [group('a', 3), group('b', 0), group('c', 4)];

  it.each<[number, string[]]>([
    [0, []],
    [2, ['a:2']],
    [3, ['a:3']],
    [5, ['a:3', 'b:0', 'c:2']],
    [7, ['a:3', 'b:0', 'c:4']],
    [100, ['a:3', 'b:0', 'c:4']],
  ])('a limit of %i shows %j', (limit, shown) => {
    expect(firstRows(groups, limit).map((g) => `${g.name}:${g.parameters.length}`)).toEqual(shown);
  });

  it('hands whole groups on unchanged and counts every parameter', () => {
    expect(firstRows(groups, 100)[0]).toBe(groups[0]);
    expect(rowCount(groups)).toBe(7);
  });
});
