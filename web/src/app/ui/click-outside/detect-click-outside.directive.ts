import { DOCUMENT, DestroyRef, Directive, ElementRef, inject, output } from '@angular/core';

/**
 * Emits every document click whose target lies outside the element. The
 * click's path is read as it was dispatched, so a target that a handler
 * removed from the page meanwhile still counts as inside.
 */
@Directive({ selector: '[DetectClickOutside]' })
export class DetectClickOutsideDirective {
  readonly clickOutside = output<MouseEvent>();

  constructor() {
    const element: HTMLElement = inject(ElementRef).nativeElement;
    const document = inject(DOCUMENT);
    const onClick = (event: MouseEvent) => {
      if (!event.composedPath().includes(element)) {
        this.clickOutside.emit(event);
      }
    };
    document.addEventListener('click', onClick, true);
    inject(DestroyRef).onDestroy(() => document.removeEventListener('click', onClick, true));
  }
}
