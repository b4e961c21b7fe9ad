// What the category and type pages derive from the drill-down state: the
// figures of the emissions card, the quantity breakdown and the address of a
// type below its category.
import { QuantityItem, combineQuantities, finite } from '../figures/figures';
import { BreakdownItem, InstanceItem, Project } from '../project.models';

/**
 * A route parameter as the name it stands for. The pages put each name into
 * the address URI-encoded; a parameter that does not decode (typed by hand,
 * a stray "%") is taken as it stands.
 */
export function decodeParam(value: string | null | undefined): string {
  if (!value) return '';
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

/** One path segment that names a category or type, whatever its characters. */
export function nameSegment(id: string): string {
  return encodeURIComponent(id);
}

/**
 * The project as the emissions card shows one category: its carbon figures
 * are the sums over the category's types. None until both are there.
 */
export function categorySummary(
  project: Project | null,
  types: readonly BreakdownItem[] | null | undefined,
): Project | null {
  if (!project || !types) return null;
  return {
    ...project,
    totalCarbonGFA: types.reduce((s, t) => s + finite(t.carbonGFA), 0),
    totalCarbon: types.reduce((s, t) => s + finite(t.carbon), 0),
  };
}

/** The project as the emissions card shows one type: that type's figures. */
export function typeSummary(
  project: Project | null,
  type: BreakdownItem | null | undefined,
): Project | null {
  if (!project || !type) return null;
  return { ...project, totalCarbonGFA: finite(type.carbonGFA), totalCarbon: finite(type.carbon) };
}

/** The quantities of all the types, combined by unit, then how many types there are. */
export function categoryQuantities(
  types: readonly BreakdownItem[],
  countUnit: string,
): QuantityItem[] {
  const all = types.flatMap((t) => (Array.isArray(t.quantities) ? t.quantities : []));
  return [...combineQuantities(all), { icon: 'cube-scan', unit: countUnit, amount: types.length }];
}

/** The amounts of all the elements, combined by unit, then how many elements there are. */
export function typeQuantities(
  instances: readonly InstanceItem[],
  countUnit: string,
): QuantityItem[] {
  const all = instances.map((i) => ({ amount: i.amount, unit: i.unit }));
  return [
    ...combineQuantities(all),
    { icon: 'select-point-3d', unit: countUnit, amount: instances.length },
  ];
}

/**
 * An element's own name: the service sends "family:type:element", the table
 * lists the part after the last ":". A name already shortened stays as it is.
 */
export function elementName(name: unknown): string {
  const text = typeof name === 'string' ? name : '';
  return text.slice(text.lastIndexOf(':') + 1);
}
