import { splitMiddle } from './split-middle';

const wide = 10_000;
const byLength = (s: string) => s.length;

describe('splitMiddle', () => {
  it.each([
    [
      'a family file name grows its tail by separator and word while under the limit',
      'Door_Single_Flush_Panel_Wood_Oak_2100x900',
      20,
      { head: 'Door_Single_Flush_Panel', tail: '_Wood_Oak_2100x900' },
    ],
    [
      'dashes and spaces are boundaries too; first spaces become no-break',
      'My family file - final version',
      20,
      { head: 'My\u00a0family file', tail: '\u00a0- final version' },
    ],
    [
      'no boundary keeps the last endLimit + 1 characters',
      'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123',
      20,
      { head: 'ABCDEFGHI', tail: 'JKLMNOPQRSTUVWXYZ0123' },
    ],
    ['a short name without boundary is all tail', 'Door', 20, { head: '', tail: 'Door' }],
    [
      'a last word too long for the limit leaves the whole name in the head',
      'Door_ABCDEFGHIJKLMNOPQRSTUVWXYZ',
      20,
      { head: 'Door_ABCDEFGHIJKLMNOPQRSTUVWXYZ', tail: '' },
    ],
  ])('%s', (_, text, endLimit, expected) => {
    const split = splitMiddle(text, endLimit, byLength, wide);
    expect(split).toEqual(expected);
    expect((split.head + split.tail).replace(/\u00a0/g, ' ')).toBe(text);
  });

  it('stops growing when the tail would take more than the width it may use', () => {
    // 10 px a character and 150 px for the tail: at most 15 characters.
    const split = splitMiddle(
      'Door_Single_Flush_Panel_Wood_Oak_2100x900',
      20,
      (s) => s.length * 10,
      150,
    );
    expect(split.tail).toBe('_Oak_2100x900');
  });
});
