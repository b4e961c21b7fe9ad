import { Pipe, PipeTransform } from '@angular/core';

/** Unit sizes in seconds, largest first; a month counts 30 days, a year 365. */
const UNITS: readonly (readonly [string, number])[] = [
  ['year', 31_536_000],
  ['month', 2_592_000],
  ['day', 86_400],
  ['hour', 3_600],
  ['minute', 60],
];

/**
 * How long ago `date` was, in the largest whole unit that is at least one:
 * "1 hour ago", "3 days ago"; under a minute (or in the future) "Just now".
 */
export function timeAgo(date: Date, now: number = Date.now()): string {
  const seconds = Math.floor((now - date.getTime()) / 1000);
  for (const [unit, size] of UNITS) {
    const count = Math.floor(seconds / size);
    if (count >= 1) return `${count} ${unit}${count > 1 ? 's' : ''} ago`;
  }
  return 'Just now';
}

/** `timeAgo` for templates. */
@Pipe({ name: 'timeAgo' })
export class TimeAgoPipe implements PipeTransform {
  transform(date: Date | null | undefined): string {
    return date ? timeAgo(date) : '';
  }
}
