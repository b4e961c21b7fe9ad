// The colour and number rules of the project figures.
import { formatDate } from '@angular/common';
import { Pipe, PipeTransform } from '@angular/core';
import { BreakdownItem, Quantity } from '../project.models';

/** Colours by rank, largest share first; every rank from 16 on shares the last. */
export const CHART_PALETTE = [
  '#EA5545',
  '#F46A9B',
  '#EF9B20',
  '#EDBF33',
  '#EDE15B',
  '#BDCF32',
  '#87BC45',
  '#3DC69D',
  '#B33DC6',
  '#1985C7',
  '#2FA0E5',
  '#22A7F0',
  '#53BBF3',
  '#83CEF7',
  '#B2E1FA',
  '#CFECFC',
  '#E2E2E2',
] as const;

export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The value when it is a finite number, else 0: the service may leave figures out. */
export const finite = (v: unknown): number => (isNumber(v) ? v : 0);

/**
 * A whole number of at least 1 typed into a size or budget field, or null.
 * 0 is refused like any other: every per-m² figure divides by the size.
 */
export function parseWholeAtLeastOne(text: unknown): number | null {
  const s = String(text ?? '').trim();
  if (!/^\d+$/.test(s)) return null;
  const n = Number(s);
  return Number.isSafeInteger(n) && n >= 1 ? n : null;
}

export function paletteColor(rank: number): string {
  return CHART_PALETTE[Math.min(rank, CHART_PALETTE.length - 1)];
}

/**
 * Sorts by carbon per m², highest first, and sets each item's share of the
 * summed carbon per m² (every share 0 when the sum is 0) and, when asked,
 * its colour by rank.
 */
export function rankItems(
  items: readonly BreakdownItem[] | null | undefined,
  colour: boolean,
): BreakdownItem[] {
  const list = items ?? [];
  const sum = list.reduce((s, i) => s + finite(i.carbonGFA), 0);
  return [...list]
    .sort((a, b) => finite(b.carbonGFA) - finite(a.carbonGFA))
    .map((item, rank) => ({
      ...item,
      percent: sum ? (finite(item.carbonGFA) / sum) * 100 : 0,
      ...(colour ? { color: paletteColor(rank) } : {}),
    }));
}

/** Moves each channel of a #rrggbb colour towards white by `factor` (0 to 1). */
export function lightenColor(color: string | null | undefined, factor: number): string {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec((color ?? '').trim());
  if (!m) return color ?? '';
  return (
    '#' +
    m
      .slice(1)
      .map((hex) => {
        const c = parseInt(hex, 16);
        return Math.round(c + (255 - c) * factor)
          .toString(16)
          .padStart(2, '0');
      })
      .join('')
  );
}

/**
 * Decimals that keep the first significant digit of a value below 1; at most
 * 100, which is all `toFixed` accepts (it throws beyond).
 */
function decimalsFor(value: number): number {
  return Math.min(100, Math.max(0, -Math.floor(Math.log10(Math.abs(value)))));
}

// Built once: formatters are costly, and tables write thousands of figures.
const wholeNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

/**
 * How every carbon, size and share figure is written: "0" for 0, small
 * values to their first significant digit, the rest whole with groups of
 * three separated by a no-break space; nothing for what is not a number.
 */
export function dynamicDecimal(value: unknown): string {
  if (!isNumber(value)) return '';
  if (value === 0) return '0';
  if (value < 1) return value.toFixed(decimalsFor(value));
  // Grouped by hand from the US format rather than by a locale that groups
  // with U+00A0 itself: those also write the minus as U+2212.
  return wholeNumber.format(Math.round(value)).replace(/,/g, '\u00a0');
}

/** The numeric value of what `dynamicDecimal` shows. */
export function transformNumber(value: unknown): number {
  if (!isNumber(value) || value === 0) return 0;
  if (value < 1) return Number(value.toFixed(decimalsFor(value)));
  return Math.round(value);
}

/** A date the service sent (ISO text, a time value or a Date), or null when unreadable. */
function readDate(value: unknown): Date | null {
  if (typeof value !== 'string' && typeof value !== 'number' && !(value instanceof Date)) {
    return null;
  }
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "Dec 14, 2026, 09:05": date and time in US English, 24-hour clock; empty when unreadable. */
export function dateTime(value: unknown): string {
  const date = readDate(value);
  return date ? formatDate(date, 'MMM d, yyyy, HH:mm', 'en-US') : '';
}

/** "Dec 14": month and day in US English, as a chart's axis shows a sync; empty when unreadable. */
export function shortDate(value: unknown): string {
  const date = readDate(value);
  return date ? formatDate(date, 'MMM d', 'en-US') : '';
}

@Pipe({ name: 'dynamicDecimal' })
export class DynamicDecimalPipe implements PipeTransform {
  transform(value: unknown): string {
    return dynamicDecimal(value);
  }
}

export interface QuantityItem {
  icon: string;
  unit: string;
  amount: number;
}

const QUANTITY_ICONS: Record<string, string> = {
  m: 'ruler',
  m2: 'perspective-view',
  'm²': 'perspective-view',
  m3: 'cube',
  'm³': 'cube',
  pcs: 'report-columns',
};

/** Sums amounts of equal unit texts, in order of first appearance, each with its icon. */
export function combineQuantities(
  quantities: readonly Quantity[] | null | undefined,
): QuantityItem[] {
  const byUnit = new Map<string, QuantityItem>();
  for (const q of quantities ?? []) {
    const amount = isNumber(q?.amount) ? q.amount : 0;
    const unit = typeof q?.unit === 'string' ? q.unit : '';
    const seen = byUnit.get(unit);
    if (seen) {
      seen.amount += amount;
    } else {
      byUnit.set(unit, {
        icon: QUANTITY_ICONS[unit.trim()] ?? 'square-3d-corner-to-corner',
        unit,
        amount,
      });
    }
  }
  return [...byUnit.values()];
}
