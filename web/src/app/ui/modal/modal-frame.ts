import { InjectionToken, Type } from '@angular/core';

/**
 * Components every open modal shows above its backdrop: the window's title
 * bar (so the window can still be moved, minimised or closed) and the toast
 * stack (so toasts are not hidden behind the backdrop). The application
 * provides them; without a provider a modal shows neither.
 *
 *   { provide: MODAL_FRAME_COMPONENTS, useValue: [TitlebarComponent, ToasterComponent] }
 */
export const MODAL_FRAME_COMPONENTS = new InjectionToken<readonly Type<unknown>[]>(
  'MODAL_FRAME_COMPONENTS',
  { providedIn: 'root', factory: () => [] },
);
