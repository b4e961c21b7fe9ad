/** Where a tour step's dialog sits beside its element. */
export type TourPlacement = 'right-top' | 'bottom' | 'bottom-right' | 'top';

/** Placement of each step, by step number (0: first recent upload, 1: upload button, 2: categories, 3: invite button). */
export const TOUR_PLACEMENTS: readonly TourPlacement[] = [
  'right-top',
  'bottom',
  'right-top',
  'bottom-right',
];

/** How far the highlight frame reaches past its element on every side. */
export const TOUR_FRAME_MARGIN = 8;
/** The least distance between the dialog and the window's edge after clamping. */
export const TOUR_WINDOW_MARGIN = 16;
const GAP = 32;

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  top: number;
  left: number;
}

/** The overlay frame around a highlighted element. */
export function tourFrame(element: Box): Box {
  const m = TOUR_FRAME_MARGIN;
  return {
    top: element.top - m,
    left: element.left - m,
    width: element.width + 2 * m,
    height: element.height + 2 * m,
  };
}

/** The dialog's place beside the element, before it is moved into the window. */
export function placeBeside(placement: TourPlacement, el: Box, dialog: Size): Point {
  switch (placement) {
    case 'right-top':
      return { top: el.top - TOUR_FRAME_MARGIN, left: el.left + el.width + GAP };
    case 'bottom':
      return { top: el.top + el.height + GAP, left: el.left + el.width / 2 - dialog.width / 2 };
    case 'bottom-right':
      return {
        top: el.top + el.height + GAP,
        left: el.left + el.width + TOUR_FRAME_MARGIN - dialog.width,
      };
    case 'top':
      return { top: el.top - dialog.height - GAP, left: el.left + el.width / 2 - dialog.width / 2 };
  }
}

/** Moves a dialog placed at `at` back into the window. */
export function clampToWindow(at: Point, dialog: Size, window: Size): Point {
  let { top, left } = at;
  if (left + dialog.width > window.width) left = window.width - dialog.width - TOUR_WINDOW_MARGIN;
  if (top + dialog.height > window.height) top = window.height - dialog.height - TOUR_WINDOW_MARGIN;
  if (left < 0) left = TOUR_WINDOW_MARGIN;
  if (top < 0) top = TOUR_WINDOW_MARGIN;
  return { top, left };
}

/** The step dialog's place: beside its element by the step's placement, inside the window. */
export function placeTourDialog(step: number, el: Box, dialog: Size, window: Size): Point {
  const placement = TOUR_PLACEMENTS[step] ?? 'bottom';
  return clampToWindow(placeBeside(placement, el, dialog), dialog, window);
}
