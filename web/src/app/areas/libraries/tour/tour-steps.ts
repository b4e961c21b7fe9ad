import { TOUR_PLACEMENTS } from '../tour-placement';

/** The attribute that marks a page element as the target of a tour step. */
export const TOUR_STEP_ATTRIBUTE = 'data-tour-step';

/**
 * The step numbers marked on the page, ascending, each once. Numbers the tour
 * has no content for, and values that are not plain numbers, are left out.
 */
export function collectTourSteps(root: ParentNode): number[] {
  const found = new Set<number>();
  for (const element of Array.from(root.querySelectorAll(`[${TOUR_STEP_ATTRIBUTE}]`))) {
    const value = element.getAttribute(TOUR_STEP_ATTRIBUTE)?.trim() ?? '';
    const step = /^\d+$/.test(value) ? Number(value) : -1;
    if (step >= 0 && step < TOUR_PLACEMENTS.length) {
      found.add(step);
    }
  }
  return [...found].sort((a, b) => a - b);
}

/** The element of a step: the first one marked with its number, in page order. */
export function tourStepElement(root: ParentNode, step: number): HTMLElement | null {
  return root.querySelector<HTMLElement>(`[${TOUR_STEP_ATTRIBUTE}="${step}"]`);
}

/** The loop a step shows; the drawings are numbered like the page's marks. */
export function tourAnimation(step: number): string {
  return `assets/animations/onboarding/space/tour_${step}.svg`;
}

/**
 * A step's translation key. The texts count the steps from one, the page's
 * marks from zero: mark 0 reads "slide-1".
 */
export function tourTextKey(step: number, part: 'title' | 'description'): string {
  return `library.tour.slide-${step + 1}.${part}`;
}
