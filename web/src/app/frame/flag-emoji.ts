const EMOJI_FONTS =
  '"Twemoji Mozilla","Apple Color Emoji","Segoe UI Emoji","Segoe UI Symbol","Noto Color Emoji",sans-serif';

/** The colour of the top-left pixel of `text` drawn in white and in black; null without a canvas. */
function drawsInColour(text: string): boolean | null {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d', { willReadFrequently: true });
  } catch {
    return null;
  }
  if (!context) {
    return null;
  }
  context.textBaseline = 'top';
  context.font = `100px ${EMOJI_FONTS}`;
  context.scale(0.01, 0.01);
  const pixel = (fill: string) => {
    context.clearRect(0, 0, 100, 100);
    context.fillStyle = fill;
    context.fillText(text, 0, 0);
    return context.getImageData(0, 0, 1, 1).data.join(',');
  };
  // A glyph drawn in its own colours ignores the fill colour.
  const onWhite = pixel('#fff');
  const onBlack = pixel('#000');
  return onWhite === onBlack && !onBlack.startsWith('0,0,0,');
}

/**
 * True when the system draws colour emoji but not flag emoji: then the
 * bundled flag font (declared in the root's style sheet, limited to the
 * flag code points) goes first in the root's font list.
 */
export function needsFlagEmojiFont(): boolean {
  const emoji = drawsInColour('\u{1F60A}');
  const flag = drawsInColour('\u{1F1E8}\u{1F1ED}');
  return emoji === true && flag === false;
}
