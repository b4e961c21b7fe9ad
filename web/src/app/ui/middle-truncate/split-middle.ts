/** Where a name may be split: before and after each of these characters. */
const BOUNDARY = /([_\-\s])/;

export interface MiddleSplit {
  /** Cut with an ellipsis when space runs out. */
  head: string;
  /** Always shown in full. */
  tail: string;
}

/**
 * Splits a long name into a head that may be cut and a tail that stays
 * visible. The tail grows from the end by a separator and a word at a time
 * while it stays shorter than `endLimit` characters and `measure` says it
 * fits in `maxTailWidth`. A name without separators keeps its last
 * `endLimit` + 1 characters. The first space of each part becomes a no-break
 * space so that it survives at the part's edge.
 */
export function splitMiddle(
  text: string,
  endLimit: number,
  measure: (text: string) => number,
  maxTailWidth: number,
): MiddleSplit {
  const pieces = text.split(BOUNDARY);
  let tail = '';
  if (pieces.length === 1) {
    tail = text.slice(-(endLimit + 1));
  } else {
    for (let count = 2; count < pieces.length; count += 2) {
      const candidate = pieces.slice(pieces.length - count).join('');
      if (candidate.length >= endLimit || measure(candidate) > maxTailWidth) {
        break;
      }
      tail = candidate;
    }
  }
  const head = text.slice(0, text.length - tail.length);
  return { head: head.replace(' ', '\u00a0'), tail: tail.replace(' ', '\u00a0') };
}
