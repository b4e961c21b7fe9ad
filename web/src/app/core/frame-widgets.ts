import { InjectionToken, Type } from '@angular/core';

/**
 * Widgets of the window's frame that a page shows in its own header or
 * dialogs (the profile button, the Revit instance chooser). The frame
 * provides them, so an area shows them without importing the frame.
 */
export interface FrameWidgets {
  profile: Type<unknown>;
  revitDropdown: Type<unknown>;
}

export const FRAME_WIDGETS = new InjectionToken<FrameWidgets>('frame widgets');
