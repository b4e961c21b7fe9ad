import { getFileNameFromPath, isObjectEqual, scrollTop } from './util';

describe('getFileNameFromPath', () => {
  it.each([
    ['C:\\Users\\ada\\Downloads\\Chair.rfa', 'Chair.rfa'],
    ['/home/ada/Downloads/Chair.rfa', 'Chair.rfa'],
    ['C:\\Users\\ada/odd/mix\\Table.rvt', 'Table.rvt'],
    ['C:\\Users\\ada\\dir.v2/Table.rvt', 'dir.v2/Table.rvt'],
    ['Chair.rfa', 'Chair.rfa'],
    ['C:\\Users\\ada\\', ''],
    ['', ''],
  ])('%j -> %j', (path, name) => {
    expect(getFileNameFromPath(path)).toBe(name);
  });
});

describe('isObjectEqual', () => {
  const shared = { nested: true };
  it.each([
    [{ a: 1, b: 'x' }, { b: 'x', a: 1 }, true],
    [{ a: shared }, { a: shared }, true],
    [{ a: { nested: true } }, { a: { nested: true } }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: 1, c: undefined }, { a: 1, b: undefined }, false],
    [{ a: 1 }, { a: '1' }, false],
    [{}, {}, true],
    [null, null, true],
    [{}, null, false],
  ])('%j vs %j -> %s', (a, b, equal) => {
    expect(isObjectEqual(a, b)).toBe(equal);
  });
});

describe('scrollTop', () => {
  it('scrolls to the top, smoothly unless told otherwise', () => {
    const el = document.createElement('div');
    const scrollTo = vi.fn();
    el.scrollTo = scrollTo as typeof el.scrollTo;
    scrollTop(el);
    scrollTop(el, 'instant');
    scrollTop(null);
    expect(scrollTo.mock.calls).toEqual([
      [{ top: 0, behavior: 'smooth' }],
      [{ top: 0, behavior: 'instant' }],
    ]);
  });
});
