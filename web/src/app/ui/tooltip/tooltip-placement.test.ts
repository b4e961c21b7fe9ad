import { placeTooltip } from './tooltip-placement';

const window = { width: 1000, height: 800 };
const size = { width: 100, height: 30 };
const host = { top: 400, left: 450, width: 100, height: 20 };

describe('placeTooltip', () => {
  it.each([
    ['top', 366, 450],
    ['bottom', 424, 450],
    ['left', 395, 346],
    ['right', 395, 554],
  ] as const)('puts it 4 px off the host, centred, on the %s', (placement, top, left) => {
    expect(placeTooltip(host, size, placement, window)).toEqual({ top, left, arrow: '50%' });
  });

  it.each([
    // host near the right edge: moved left to keep 8 px, arrow follows the host
    ['right edge', { ...host, left: 940 }, 'top', { top: 366, left: 892, arrow: '98%' }],
    ['left edge', { ...host, left: -30 }, 'bottom', { top: 424, left: 8, arrow: '12%' }],
    ['bottom edge', { ...host, top: 780 }, 'right', { top: 762, left: 554, arrow: '93%' }],
    ['top edge', { ...host, top: 10 }, 'top', { top: 8, left: 450, arrow: '50%' }],
    ['top edge, side', { ...host, top: 0 }, 'left', { top: 8, left: 346, arrow: '7%' }],
  ] as const)('near the %s it stays inside the window', (_, box, placement, expected) => {
    expect(placeTooltip(box, size, placement, window)).toEqual(expected);
  });
});
