/** Files up to this size are written with one Put Blob. */
export const SINGLE_SHOT_LIMIT = 4 * 1024 * 1024;
/** The service commits at most this many blocks into one blob. */
export const MAX_BLOCKS = 50_000;

export type BlockPlan = { kind: 'single' } | { kind: 'blocks'; blockSize: number; count: number };

/**
 * How a file of `size` bytes is written: in one request up to 4 MiB, else in
 * blocks of 4 MiB, larger only where 4 MiB blocks would pass the service's
 * block limit.
 */
export function planUpload(size: number): BlockPlan {
  if (size <= SINGLE_SHOT_LIMIT) return { kind: 'single' };
  const blockSize = Math.max(SINGLE_SHOT_LIMIT, Math.ceil(size / MAX_BLOCKS));
  return { kind: 'blocks', blockSize, count: Math.ceil(size / blockSize) };
}

/**
 * The id of block `index`: Base64 of a fixed-width text, so every id of a
 * blob has the same length, as the service requires.
 */
export function blockId(index: number): string {
  return btoa(`block-${String(index).padStart(6, '0')}`);
}
