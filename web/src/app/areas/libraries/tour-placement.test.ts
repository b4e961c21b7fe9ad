import {
  TOUR_PLACEMENTS,
  TourPlacement,
  clampToWindow,
  placeBeside,
  placeTourDialog,
  tourFrame,
} from './tour-placement';

const el = { top: 100, left: 200, width: 120, height: 40 };
const dialog = { width: 300, height: 200 };
const big = { width: 2000, height: 1500 };

describe('tour placement', () => {
  it.each<[TourPlacement, number, number]>([
    ['right-top', 100 - 8, 200 + 120 + 32],
    ['bottom', 100 + 40 + 32, 200 + 60 - 150],
    ['bottom-right', 100 + 40 + 32, 200 + 120 + 8 - 300],
    ['top', 100 - 200 - 32, 200 + 60 - 150],
  ])('%s: top %d, left %d', (placement, top, left) => {
    expect(placeBeside(placement, el, dialog)).toEqual({ top, left });
  });

  it.each<[string, { top: number; left: number }, { top: number; left: number }]>([
    ['inside stays', { top: 50, left: 60 }, { top: 50, left: 60 }],
    ['just fitting stays', { top: 600 - 200, left: 800 - 300 }, { top: 400, left: 500 }],
    ['too far right', { top: 50, left: 600 }, { top: 50, left: 800 - 300 - 16 }],
    ['too low', { top: 500, left: 60 }, { top: 600 - 200 - 16, left: 60 }],
    ['negative left', { top: 50, left: -5 }, { top: 50, left: 16 }],
    ['negative top', { top: -132, left: 60 }, { top: 16, left: 60 }],
    ['window smaller than the dialog: top left corner', { top: 0, left: 0 }, { top: 16, left: 16 }],
  ])('clamp: %s', (name, at, expected) => {
    const window = name.startsWith('window smaller')
      ? { width: 200, height: 100 }
      : { width: 800, height: 600 };
    expect(clampToWindow(at, dialog, window)).toEqual(expected);
  });

  it('each step uses its placement; the invite button at the right edge keeps the dialog inside', () => {
    expect(TOUR_PLACEMENTS).toEqual(['right-top', 'bottom', 'right-top', 'bottom-right']);
    expect(placeTourDialog(1, el, dialog, big)).toEqual(placeBeside('bottom', el, dialog));
    const invite = { top: 12, left: 1180, width: 90, height: 32 };
    expect(placeTourDialog(3, invite, dialog, { width: 1280, height: 720 })).toEqual({
      top: 12 + 32 + 32,
      left: 1180 + 90 + 8 - 300,
    });
    // A category list as tall as the window: the dialog to its right, moved up into view.
    const list = { top: 80, left: 0, width: 240, height: 900 };
    expect(placeTourDialog(2, list, dialog, { width: 1280, height: 250 })).toEqual({
      top: 34,
      left: 272,
    });
  });

  it('the frame reaches 8 px past the element on every side', () => {
    expect(tourFrame(el)).toEqual({ top: 92, left: 192, width: 136, height: 56 });
  });
});
