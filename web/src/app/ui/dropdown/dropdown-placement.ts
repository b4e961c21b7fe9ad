export type DropdownPlacement = 'left' | 'right';

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Gap between the button and a list that opens above it. */
export const LIST_GAP_ABOVE = 16;
/** Gap between the button and a list that opens below it. */
export const LIST_GAP_BELOW = 4;
/** Room kept between the list and the window's side edges. */
export const LIST_EDGE_MARGIN = 8;

/**
 * Where a drop-down list of `list` size goes for a button at `button`.
 * It opens below the button, or above it when it would pass the window's
 * bottom. "left" lines its left edge up with the button's and keeps it inside
 * the window's right edge; "right" lines up the right edges and keeps it
 * inside the left edge. It never starts above the window's top.
 */
export function placeDropdownList(
  button: Rect,
  list: { width: number; height: number },
  placement: DropdownPlacement,
  window: { width: number; height: number },
): { top: number; left: number; above: boolean } {
  let top = button.top + button.height + LIST_GAP_BELOW;
  const above = top + list.height > window.height;
  if (above) {
    top = Math.max(LIST_EDGE_MARGIN, button.top - LIST_GAP_ABOVE - list.height);
  }

  let left: number;
  if (placement === 'right') {
    left = button.left + button.width - list.width;
    if (left < LIST_EDGE_MARGIN) {
      left = LIST_EDGE_MARGIN;
    }
  } else {
    left = button.left;
    if (left + list.width > window.width - LIST_EDGE_MARGIN) {
      left = window.width - LIST_EDGE_MARGIN - list.width;
    }
  }
  return { top, left, above };
}
