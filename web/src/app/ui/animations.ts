import {
  animate,
  animateChild,
  query,
  sequence,
  style,
  transition,
  trigger,
} from '@angular/animations';

/**
 * Page changes: the entering page grows from nothing and fades in over the
 * leaving one. Only the routed page itself (a direct child of the element
 * carrying the trigger) takes part: a plain `:enter` would also match every
 * card and row inserted inside the page, each placed absolutely and scaled on
 * its own, which freezes a page of many cards.
 */
export const routeAnimation = trigger('routeAnimation', [
  transition('* <=> *', [
    query(':scope > :enter, :scope > :leave', style({ position: 'absolute', left: '3rem' }), {
      optional: true,
    }),
    query(
      ':scope > :enter',
      [
        style({ transform: 'scale(0)', opacity: 0 }),
        animate('600ms ease', style({ transform: 'scale(1)', opacity: 1 })),
      ],
      { optional: true },
    ),
  ]),
]);

/** A toast rises in; on leaving it sinks away, then its room collapses. */
export const toaster = trigger('toaster', [
  transition(':enter', [
    style({ opacity: 0, transform: 'translateY(30%)' }),
    animate('300ms', style({ opacity: 1, transform: 'translateY(0)' })),
  ]),
  transition(':leave', [
    sequence([
      animate('300ms', style({ opacity: 0, transform: 'translateY(30%)' })),
      animate('300ms', style({ height: 0, paddingTop: 0, paddingBottom: 0 })),
    ]),
  ]),
]);

export const slideInOut = trigger('slideInOut', [
  transition(':enter', [
    style({ transform: 'translateX(100%)' }),
    animate('300ms ease-in-out', style({ transform: 'translateX(0)' })),
  ]),
  transition(':leave', [animate('300ms ease-in-out', style({ transform: 'translateX(100%)' }))]),
]);

export const fadeIn = trigger('fadeIn', [
  transition(':enter', [style({ opacity: 0 }), animate('300ms', style({ opacity: 1 }))]),
]);

export const fadeOut = trigger('fadeOut', [
  transition(':leave', [animate('300ms', style({ opacity: 0 }))]),
]);

export const fadeOutSlow = trigger('fadeOutSlow', [
  transition(':leave', [animate('600ms', style({ opacity: 0 }))]),
]);

function fades(duration: string) {
  return [
    transition(':enter', [style({ opacity: 0 }), animate(duration, style({ opacity: 1 }))]),
    transition(':leave', [animate(duration, style({ opacity: 0 }))]),
  ];
}

export const fadeInOut = trigger('fadeInOut', fades('300ms'));

/** The same trigger name with quicker fades, for the Revit selector's list. */
export const fadeInOutQuick = trigger('fadeInOut', fades('100ms'));

export const delayedFadeIn = trigger('delayedFadeIn', [
  transition(':enter', [style({ opacity: 0 }), animate('300ms 600ms', style({ opacity: 1 }))]),
]);

export const quickDelayedFadeIn = trigger('quickDelayedFadeIn', [
  transition(':enter', [style({ opacity: 0 }), animate('600ms 300ms', style({ opacity: 1 }))]),
]);

export const hideReleaseNotes = trigger('hideReleaseNotes', [
  transition(':leave', [
    sequence([
      animate('300ms', style({ opacity: 0 })),
      animate('600ms', style({ height: 0, paddingTop: 0, paddingBottom: 0, marginTop: '-1rem' })),
    ]),
  ]),
]);

/** Lets the children's own leave animations run when their parent leaves. */
export const enableChildAnimations = trigger('enableChildAnimations', [
  transition(':leave', [query('@*', animateChild(), { optional: true })]),
]);
