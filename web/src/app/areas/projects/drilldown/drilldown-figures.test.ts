import { BreakdownItem, InstanceItem, Project } from '../project.models';
import {
  categoryQuantities,
  categorySummary,
  decodeParam,
  elementName,
  nameSegment,
  typeQuantities,
  typeSummary,
} from './drilldown-figures';

const item = (over: Partial<BreakdownItem>): BreakdownItem => ({
  id: 'x',
  name: 'x',
  carbon: 0,
  carbonGFA: 0,
  quantities: [],
  dataSources: [],
  percent: 0,
  ...over,
});

const instance = (over: Partial<InstanceItem>): InstanceItem => ({
  id: 'i',
  name: 'i',
  carbon: 0,
  carbonGFA: 0,
  amount: 0,
  unit: 'pcs',
  ...over,
});

const project: Project = { id: 'p-1', name: 'Harbour', totalCarbon: 999, totalCarbonGFA: 9 };

describe('drill-down addresses', () => {
  it.each([
    ['Walls', 'Walls'],
    ['Doors%2FWindows', 'Doors/Windows'],
    ['100%', '100%'], // does not decode: taken as it stands
    ['%E0%A4%A', '%E0%A4%A'],
    ['', ''],
  ])('reads the parameter %j as %j', (param, name) => {
    expect(decodeParam(param)).toBe(name);
  });

  it('puts a name with slashes, colons and markup into one segment and back', () => {
    const name = 'Doors/<b>Windows</b>: 50%?#';
    const segment = nameSegment(name);
    expect(segment).not.toMatch(/[/?#]/);
    expect(decodeParam(segment)).toBe(name);
  });

  it.each([
    ['Basic Wall:Generic 200:Wall 7', 'Wall 7'],
    ['Wall 7', 'Wall 7'],
    ['a:b:', ''],
    [undefined, ''],
  ])('lists %j by its own name %j', (sent, shown) => {
    expect(elementName(sent)).toBe(shown);
  });
});

describe('the category and type summaries', () => {
  it('sums the types of a category, none until project and types are there', () => {
    const types = [
      item({ carbon: 1200, carbonGFA: 1.2 }),
      item({ carbon: 800, carbonGFA: 0.8 }),
      item({ carbon: NaN }),
    ];
    expect(categorySummary(project, types)).toMatchObject({
      id: 'p-1',
      name: 'Harbour',
      totalCarbon: 2000,
      totalCarbonGFA: 2,
    });
    expect(categorySummary(project, null)).toBeNull();
    expect(categorySummary(null, types)).toBeNull();
  });

  it('takes the figures of the active type', () => {
    expect(typeSummary(project, item({ carbon: 50, carbonGFA: 0.5 }))).toMatchObject({
      totalCarbon: 50,
      totalCarbonGFA: 0.5,
    });
    expect(typeSummary(project, null)).toBeNull();
  });

  it('combines the quantities of all types by exact unit text, then counts the types', () => {
    const types = [
      item({
        quantities: [
          { amount: 12, unit: 'm²' },
          { amount: 4, unit: 'pcs' },
        ],
      }),
      item({
        quantities: [
          { amount: 3, unit: 'm2' },
          { amount: 1, unit: 'pcs' },
        ],
      }),
      item({ quantities: undefined as unknown as [] }),
    ];
    expect(categoryQuantities(types, 'types')).toEqual([
      { icon: 'perspective-view', unit: 'm²', amount: 12 },
      { icon: 'report-columns', unit: 'pcs', amount: 5 },
      { icon: 'perspective-view', unit: 'm2', amount: 3 },
      { icon: 'cube-scan', unit: 'types', amount: 3 },
    ]);
  });

  it('combines the amounts of the elements, then counts them', () => {
    const instances = [
      instance({ amount: 2.5, unit: 'm3' }),
      instance({ amount: 1.5, unit: 'm3' }),
      instance({ amount: 7, unit: 'kg' }),
    ];
    expect(typeQuantities(instances, 'elements')).toEqual([
      { icon: 'cube', unit: 'm3', amount: 4 },
      { icon: 'square-3d-corner-to-corner', unit: 'kg', amount: 7 },
      { icon: 'select-point-3d', unit: 'elements', amount: 3 },
    ]);
    expect(typeQuantities([], 'elements')).toEqual([
      { icon: 'select-point-3d', unit: 'elements', amount: 0 },
    ]);
  });
});
