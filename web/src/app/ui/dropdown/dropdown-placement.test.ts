import { placeDropdownList } from './dropdown-placement';

const window = { width: 1200, height: 800 };
const list = { width: 300, height: 320 };
const button = (top: number, left: number) => ({ top, left, width: 120, height: 40 });

describe('placeDropdownList', () => {
  it.each([
    ['below, left edges aligned', button(100, 200), 'left', { top: 144, left: 200, above: false }],
    [
      'below, right edges aligned',
      button(100, 500),
      'right',
      { top: 144, left: 320, above: false },
    ],
    [
      'above near the bottom, 1rem gap',
      button(600, 200),
      'left',
      { top: 264, left: 200, above: true },
    ],
    ['just fits below', button(436, 200), 'left', { top: 480, left: 200, above: false }],
    ['one pixel too low', button(437, 200), 'left', { top: 101, left: 200, above: true }],
    [
      '"left" pushed in from the right edge',
      button(100, 1100),
      'left',
      { top: 144, left: 892, above: false },
    ],
    [
      '"right" pushed in from the left edge',
      button(100, 20),
      'right',
      { top: 144, left: 8, above: false },
    ],
  ] as const)('%s', (_, at, placement, expected) => {
    expect(placeDropdownList(at, list, placement, window)).toEqual(expected);
  });

  it('in a window too short either way, opens above but not past the top', () => {
    expect(placeDropdownList(button(300, 200), list, 'left', { width: 1200, height: 500 })).toEqual(
      {
        top: 8,
        left: 200,
        above: true,
      },
    );
  });
});
