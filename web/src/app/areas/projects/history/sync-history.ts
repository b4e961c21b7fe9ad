// How the sync history reads its records: the budget per m², the share of
// the budget each sync used and the matched share. Every figure
// of a record can be missing or unreadable; these give "nothing" then, never
// NaN or Infinity.
import { isNumber } from '../figures/figures';
import { Project } from '../project.models';

/** A record's figure when it is a readable number, else null. */
export function figure(value: unknown): number | null {
  return isNumber(value) ? value : null;
}

/**
 * The project's budget per m² of its size. None without a budget, and none
 * for a size or budget that is not positive: a share of a zero budget has
 * no meaning.
 */
export function budgetPerM2(project: Project | null | undefined): number | null {
  const budget = figure(project?.budget);
  const gfa = figure(project?.gfa);
  if (budget === null || gfa === null || budget <= 0 || gfa <= 0) return null;
  return budget / gfa;
}

/** What a sync's carbon per m² is against the budget per m²: a share of it, or how far over. */
export interface BudgetShare {
  over: boolean;
  /** Within: the percentage of the budget used. Over: the percentage above it. */
  percent: number;
}

export function budgetShare(carbonGFA: unknown, budgetm2: number | null): BudgetShare | null {
  const value = figure(carbonGFA);
  if (value === null || budgetm2 === null || !(budgetm2 > 0)) return null;
  const ratio = value / budgetm2;
  return value <= budgetm2
    ? { over: false, percent: ratio * 100 }
    : { over: true, percent: (ratio - 1) * 100 };
}

/** Matched elements of a sync; `share` (0 to 1) is null when nothing was counted. */
export interface MatchedShare {
  matched: number;
  total: number;
  share: number | null;
}

export function matchedShare(mapped: unknown, unmapped: unknown): MatchedShare | null {
  const m = figure(mapped);
  const u = figure(unmapped);
  if (m === null || u === null) return null;
  const total = m + u;
  return { matched: m, total, share: total > 0 ? m / total : null };
}

const percentFormat = new Intl.NumberFormat('en-US', {
  style: 'percent',
  maximumFractionDigits: 0,
});

/** A share (0 to 1) as a whole percentage in US English ("80%"); "-" when there is none. */
export function wholePercent(share: number | null): string {
  return share === null || !Number.isFinite(share) ? '-' : percentFormat.format(share);
}
