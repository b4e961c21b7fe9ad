import { Product, ProductValue } from '../project.models';
import { isWebAddress, productTotal, shareWidth, valueLines } from './product-values';

describe('the product panel figures', () => {
  it('totals fossil and land use, and biogenic only when it is included', () => {
    const product: Product = {
      name: 'Board',
      climateImpact: { fossil: 10, landUse: 2, biogenic: -5 },
    };
    expect(productTotal(product, false)).toBe(12);
    expect(productTotal(product, true)).toBe(7);
    expect(productTotal({ name: 'Bare', climateImpact: { fossil: 3 } }, true)).toBe(3);
    expect(productTotal({ name: 'None' }, true)).toBe(0);
    expect(productTotal(null, false)).toBe(0);
  });

  it.each<[Partial<ProductValue> | null, string[]]>([
    [{ type: 'number', value: 12345.4, unit: 'mm' }, ['12\u00a0345 mm']],
    [{ type: 'number', value: 0.05, unit: 'm' }, ['0.05 m']],
    [{ type: 'number', value: 0, unit: 'mm' }, ['-']],
    [{ type: 'number', value: '42', unit: 'kg' }, ['42 kg']],
    [{ type: 'string', value: 'Oak', unit: null }, ['Oak']],
    [{ type: 'string', value: 'C24', unit: 'class' }, ['C24 class']],
    [{ type: 'string', value: '  ', unit: 'x' }, ['-']],
    [{ type: 'array', value: ['EN 13986', 'EN 312'], unit: null }, ['EN 13986', 'EN 312']],
    [{ type: 'array', value: [1.5, 2], unit: 'kN' }, ['2 kN', '2 kN']],
    [{ type: 'array', value: [], unit: null }, ['-']],
    [{ type: 'number', value: null, unit: 'mm' }, ['-']],
    [{ type: 'string', value: { nested: true }, unit: null }, ['-']],
    [null, ['-']],
  ])('writes %j as %j', (row, lines) => {
    expect(valueLines(row as ProductValue)).toEqual(lines);
  });

  it.each([
    ['https://docs.example.test/epd.pdf', true],
    ['http://docs.example.test/epd.pdf', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['not an address', false],
    [null, false],
  ])('opens %j: %j', (url, opened) => {
    expect(isWebAddress(url)).toBe(opened);
  });

  it('keeps a share within the bar', () => {
    expect([shareWidth(0.25), shareWidth(1.7), shareWidth(-1), shareWidth(undefined)]).toEqual([
      25, 100, 0, 0,
    ]);
  });
});
