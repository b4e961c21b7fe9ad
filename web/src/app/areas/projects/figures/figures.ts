// The colour and number rules of the project figures.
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

export function paletteColor(rank: number): string {
  return CHART_PALETTE[Math.min(rank, CHART_PALETTE.length - 1)];
}

/**
 * Sorts by carbon per m², highest first, and sets each item's share of the
 * summed carbon per m² (every share 0 when the sum is 0) and, when asked,
 * its colour by rank.
 */
export function rankItems(items: BreakdownItem[], colour: boolean): BreakdownItem[] {
  const sum = items.reduce((s, i) => s + (Number.isFinite(i.carbonGFA) ? i.carbonGFA : 0), 0);
  return [...items]
    .sort((a, b) => (b.carbonGFA || 0) - (a.carbonGFA || 0))
    .map((item, rank) => ({
      ...item,
      percent: sum ? ((item.carbonGFA || 0) / sum) * 100 : 0,
      ...(colour ? { color: paletteColor(rank) } : {}),
    }));
}

/** Moves each channel of a #rrggbb colour towards white by `factor` (0 to 1). */
export function lightenColor(color: string, factor: number): string {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color.trim());
  if (!m) return color;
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

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Decimals that keep the first significant digit of a value below 1. */
function decimalsFor(value: number): number {
  return Math.max(0, -Math.floor(Math.log10(Math.abs(value))));
}

/**
 * How every carbon, size and share figure is written: "0" for 0, small
 * values to their first significant digit, the rest whole with groups of
 * three separated by a no-break space; nothing for what is not a number.
 */
export function dynamicDecimal(value: unknown): string {
  if (!isNumber(value)) return '';
  if (value === 0) return '0';
  if (value < 1) return value.toFixed(decimalsFor(value));
  return Math.round(value)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
}

/** The numeric value of what `dynamicDecimal` shows. */
export function transformNumber(value: unknown): number {
  if (!isNumber(value) || value === 0) return 0;
  if (value < 1) return Number(value.toFixed(decimalsFor(value)));
  return Math.round(value);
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
export function combineQuantities(quantities: Quantity[]): QuantityItem[] {
  const byUnit = new Map<string, QuantityItem>();
  for (const q of quantities) {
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
