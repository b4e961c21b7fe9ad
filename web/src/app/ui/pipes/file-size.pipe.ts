import { Pipe, PipeTransform } from '@angular/core';

const PREFIXES = ['', 'k', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'];
/** Up to MB a size is shown without decimals; from GB on with `digits`. */
const FIRST_WITH_DECIMALS = 3;

/**
 * A byte count in binary steps with a decimal-looking prefix: 1536 -> "2 kB",
 * 1073741824 -> "1.00 GB" (2 decimals by default, from GB up). Null stays
 * null; anything that is not a count of bytes (not a number, NaN, infinite,
 * negative) is an error rather than a misleading text.
 */
@Pipe({ name: 'fileSize' })
export class FileSizePipe implements PipeTransform {
  transform(bytes: number | null | undefined, digits = 2): string | null {
    if (bytes == null) {
      return null;
    }
    if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) {
      throw new Error('Invalid pipe argument for fileSize');
    }
    if (bytes === 0) {
      return '0 B';
    }
    // Counted in whole steps: a logarithm rounds sizes just below a large
    // power of 1024 up into the next step.
    let k = 0;
    while (k < PREFIXES.length - 1 && bytes >= 1024 ** (k + 1)) {
      k++;
    }
    const value = bytes / 1024 ** k;
    return `${value.toFixed(k < FIRST_WITH_DECIMALS ? 0 : digits)} ${PREFIXES[k]}B`;
  }
}
