import { blockId, planUpload } from './block-plan';

const MiB = 1024 * 1024;

describe('planUpload', () => {
  it.each([
    ['an empty file', 0, { kind: 'single' }],
    ['4 MiB in one request', 4 * MiB, { kind: 'single' }],
    [
      '4 MiB + 1 in two 4 MiB blocks',
      4 * MiB + 1,
      { kind: 'blocks', blockSize: 4 * MiB, count: 2 },
    ],
    ['1 GiB in 256 blocks', 1024 * MiB, { kind: 'blocks', blockSize: 4 * MiB, count: 256 }],
    [
      '50,000 blocks of 4 MiB',
      50_000 * 4 * MiB,
      { kind: 'blocks', blockSize: 4 * MiB, count: 50_000 },
    ],
    [
      'one byte more: larger blocks, still 50,000',
      50_000 * 4 * MiB + 1,
      { kind: 'blocks', blockSize: 4 * MiB + 1, count: 50_000 },
    ],
    [
      '1 TiB',
      1024 ** 4,
      { kind: 'blocks', blockSize: Math.ceil(1024 ** 4 / 50_000), count: 50_000 },
    ],
  ])('%s', (_, size, plan) => {
    expect(planUpload(size)).toEqual(plan);
  });

  it('gives every block id of a blob the same length, Base64 and distinct', () => {
    const ids = [0, 1, 9_999, 49_999].map(blockId);
    expect(new Set(ids.map((id) => id.length)).size).toBe(1);
    expect(new Set(ids).size).toBe(4);
    for (const id of ids) expect(btoa(atob(id))).toBe(id);
  });
});
