export type TooltipPlacement = 'top' | 'bottom' | 'left' | 'right';

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface TooltipPosition {
  top: number;
  left: number;
  /** Where the arrow sits along the tooltip's edge, e.g. "50%". */
  arrow: string;
}

/** Distance between the host's edge and the tooltip. */
export const TOOLTIP_GAP = 4;
/** Room kept between the tooltip and the window's edges. */
export const TOOLTIP_MARGIN = 8;

/**
 * Places a tooltip of `size` next to `host` on the given side, centred on
 * that side, then moves it back inside the window. When it had to move along
 * the host's side, the arrow moves the other way so it still points at the
 * host's centre.
 */
export function placeTooltip(
  host: Box,
  size: { width: number; height: number },
  placement: TooltipPlacement,
  window: { width: number; height: number },
): TooltipPosition {
  let top: number;
  let left: number;
  switch (placement) {
    case 'bottom':
      top = host.top + host.height + TOOLTIP_GAP;
      left = host.left + (host.width - size.width) / 2;
      break;
    case 'left':
      top = host.top + (host.height - size.height) / 2;
      left = host.left - TOOLTIP_GAP - size.width;
      break;
    case 'right':
      top = host.top + (host.height - size.height) / 2;
      left = host.left + host.width + TOOLTIP_GAP;
      break;
    default:
      top = host.top - TOOLTIP_GAP - size.height;
      left = host.left + (host.width - size.width) / 2;
  }
  const wantedTop = top;
  const wantedLeft = left;

  if (top + size.height > window.height - TOOLTIP_MARGIN) {
    top = window.height - TOOLTIP_MARGIN - size.height;
  }
  if (left + size.width > window.width - TOOLTIP_MARGIN) {
    left = window.width - TOOLTIP_MARGIN - size.width;
  }
  if (top < TOOLTIP_MARGIN) {
    top = TOOLTIP_MARGIN;
  }
  if (left < TOOLTIP_MARGIN) {
    left = TOOLTIP_MARGIN;
  }

  const horizontal = placement === 'top' || placement === 'bottom';
  const shift = horizontal ? wantedLeft - left : wantedTop - top;
  const length = horizontal ? size.width : size.height;
  const arrow = shift === 0 || length === 0 ? 50 : Math.round(50 + (shift / length) * 100);
  return { top, left, arrow: `${arrow}%` };
}
