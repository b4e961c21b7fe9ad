// How the product panel writes what the product service sends: the figures
// of the climate tab and the rows of the technical and dimension lists.
import { dynamicDecimal, finite } from '../figures/figures';
import { Product, ProductValue } from '../project.models';

/** Fossil and land use, plus biogenic when it is included; a missing part counts as 0. */
export function productTotal(
  product: Product | null | undefined,
  includeBiogenic: boolean,
): number {
  const impact = product?.climateImpact;
  if (!impact) return 0;
  return (
    finite(impact.fossil) + finite(impact.landUse) + (includeBiogenic ? finite(impact.biogenic) : 0)
  );
}

const withUnit = (text: string, unit: string | null | undefined) =>
  unit ? `${text} ${unit}` : text;

/**
 * The lines of one technical or dimension row: a number written as every
 * figure is, a text as it is, a list one line an element, each with the
 * unit; "-" when the value is missing, empty or 0.
 */
export function valueLines(row: ProductValue | null | undefined): string[] {
  const value = row?.value;
  const unit = row?.unit;
  if (Array.isArray(value)) {
    const lines = value
      .filter((v) => v !== null && v !== undefined && v !== '')
      .map((v) => withUnit(typeof v === 'number' ? dynamicDecimal(v) : String(v), unit));
    return lines.length ? lines : ['-'];
  }
  if (typeof value === 'number') {
    return Number.isFinite(value) && value !== 0 ? [withUnit(dynamicDecimal(value), unit)] : ['-'];
  }
  if (typeof value === 'string' && value.trim() !== '') {
    if (row?.type === 'number' && Number.isFinite(Number(value))) {
      return Number(value) === 0 ? ['-'] : [withUnit(dynamicDecimal(Number(value)), unit)];
    }
    return [withUnit(value, unit)];
  }
  return ['-'];
}

/** Only web addresses leave the program; anything else a record carries is not opened. */
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' || parsed.protocol === 'http:';
  } catch {
    return false;
  }
}

/** A share of 0 to 1 as a width in percent, kept within the bar. */
export function shareWidth(share: unknown): number {
  return Math.min(100, Math.max(0, finite(share) * 100));
}
