// The arithmetic behind the overview's cards, kept apart from the templates so
// the rules can be read (and tested) in one place. Every record field can be
// missing or not a number: such a field counts as 0, and a share that would
// divide by zero is none (shown as "-"), never NaN or Infinity.
import { ImportRecord, Project } from '../project.models';
import { dynamicDecimal, finite, transformNumber } from '../figures/figures';

export interface EmissionFigures {
  /** kg CO2e per m² of gross floor area. */
  co2PerM2: number;
  /** The project's whole budget in kg CO2e, 0 without one. */
  budget: number;
  /** kg CO2e. */
  total: number;
  /** m² GFA. */
  size: number;
  /** Null unless both the budget and the size are set. */
  budgetPerM2: number | null;
  /** CO2e per m² as a percentage of the budget per m², 0 without a budget. */
  shareOfBudget: number;
  /** Budget minus total, kg; negative when over budget. */
  margin: number;
}

export function emissionFigures(project: Project | null | undefined): EmissionFigures {
  const co2PerM2 = finite(project?.totalCarbonGFA);
  const budget = finite(project?.budget);
  const total = finite(project?.totalCarbon);
  const size = finite(project?.gfa);
  const budgetPerM2 = budget !== 0 && size !== 0 ? budget / size : null;
  const shareOfBudget = budgetPerM2 ? (co2PerM2 / budgetPerM2) * 100 : 0;
  return { co2PerM2, budget, total, size, budgetPerM2, shareOfBudget, margin: budget - total };
}

export interface BudgetBars {
  first: { value: number; color: string };
  second: { value: number; color: string; delay: string };
  text: { key: string; value: string };
}

/**
 * The two budget bars: the first at the share of the budget (red once over
 * it), the second fills red a second later when the share passes 100 %.
 */
export function budgetBars(f: EmissionFigures): BudgetBars {
  const over = f.margin < 0;
  return {
    first: {
      value: Math.max(0, f.shareOfBudget),
      color: over ? 'var(--error-50)' : 'var(--CTA-100)',
    },
    second: { value: f.shareOfBudget > 100 ? 100 : 0, color: 'var(--error-50)', delay: '1000ms' },
    text: {
      key: over
        ? 'project.overview.sustainability-budget.over-budget'
        : 'project.overview.sustainability-budget.within-budget',
      value: dynamicDecimal(Math.abs(f.margin) / 1000),
    },
  };
}

/** Matched share in percent; none when nothing was counted (0 of 0). */
export function matchedShare(matched: unknown, unmatched: unknown): number | null {
  const m = finite(matched);
  const total = m + finite(unmatched);
  if (total <= 0) return null;
  return m > 0 ? (m / total) * 100 : 0;
}

/** A share for display: "-" when there is none. */
export function shareText(share: number | null): string {
  return share === null ? '-' : dynamicDecimal(share);
}

export type BadgeColour = 'green' | 'red' | 'grey';

export interface BannerFigure {
  labelKey: string;
  text: string;
  badge: string;
  colour: BadgeColour;
  /** The carbon badges point down, the matched badge up; red turns the arrow round. */
  arrow: 'down' | 'up' | null;
}

function badgeColour(changed: boolean, worse: boolean): BadgeColour {
  if (!changed) return 'grey';
  return worse ? 'red' : 'green';
}

function carbonFigure(
  labelKey: string,
  unit: string,
  previousValue: unknown,
  currentValue: unknown,
): BannerFigure {
  const previous = transformNumber(finite(previousValue));
  const current = transformNumber(finite(currentValue));
  const changed = current !== previous;
  // A change against nothing has no percentage.
  const badge =
    previous !== 0
      ? `${dynamicDecimal(Math.abs(((current - previous) / previous) * 100))}%`
      : changed
        ? '-'
        : '0%';
  const colour = badgeColour(changed, current > previous);
  return {
    labelKey,
    text: `${dynamicDecimal(previous)} ${unit} -> ${dynamicDecimal(current)} ${unit}`,
    badge,
    colour,
    arrow: colour === 'grey' ? null : 'down',
  };
}

function matchedPart(record: ImportRecord): {
  share: number | null;
  matched: number;
  total: number;
} {
  const matched = finite(record.mappedObjects);
  const total = matched + finite(record.unmappedObjects);
  return { share: total > 0 ? (matched / total) * 100 : null, matched, total };
}

/** The update banner's three figures, comparing the newest sync with the one before. */
export function bannerFigures(current: ImportRecord, previous: ImportRecord): BannerFigure[] {
  const before = matchedPart(previous);
  const after = matchedPart(current);
  const changed = before.share !== after.share;
  const worse = before.share !== null && after.share !== null && after.share < before.share;
  const colour = badgeColour(changed, worse);
  const part = (p: typeof before) =>
    `${p.share === null ? '-' : dynamicDecimal(p.share) + '%'} (${dynamicDecimal(p.matched)}/${dynamicDecimal(p.total)})`;
  return [
    carbonFigure(
      'project.overview.banner.kpi-carbon-gfa',
      'kg',
      previous.carbonGFA,
      current.carbonGFA,
    ),
    carbonFigure('project.overview.banner.kpi-carbon', 'kg CO₂e', previous.carbon, current.carbon),
    {
      labelKey: 'project.overview.banner.kpi-objects',
      text: `${part(before)} → ${part(after)}`,
      badge:
        before.share !== null && after.share !== null
          ? `${dynamicDecimal(Math.abs(after.share - before.share))}%`
          : changed
            ? '-'
            : '0%',
      colour,
      arrow: colour === 'grey' ? null : 'up',
    },
  ];
}

/**
 * Float noise off a product of two figures (33.333… × 6000), so a kept
 * per-m² budget is sent as the whole number it stands for.
 */
export function cleanProduct(a: number, b: number): number {
  return Number((a * b).toPrecision(12));
}
