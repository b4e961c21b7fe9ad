import { Directive, ElementRef, effect, inject, input, output } from '@angular/core';
import { parameterLink } from '../parameter-link';

/**
 * Shows a text in its host, as a link when it is an http: or https: address
 * (with an external-link icon). The link is never followed by the page: a
 * click emits `linkClicked` with the address, for the host program to open
 * it in the member's browser. Anything else (also "httpx:..." or
 * "javascript:...") is plain text. Built from text nodes: markup in the
 * value stays text.
 *
 *   <dd [externalLinkMaybe]="parameter.value" (linkClicked)="open($event)"></dd>
 */
@Directive({ selector: '[externalLinkMaybe]' })
export class ExternalLinkMaybeDirective {
  readonly externalLinkMaybe = input<string | null | undefined>();
  readonly linkClicked = output<string>();

  private readonly element = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;

  constructor() {
    effect(() => this.render(this.externalLinkMaybe() ?? ''));
  }

  private render(text: string): void {
    const address = parameterLink(text);
    if (address === null) {
      this.element.textContent = text;
      return;
    }
    const doc = this.element.ownerDocument;
    const link = doc.createElement('a');
    link.className = 'external-link';
    link.href = address;
    link.textContent = text;
    const icon = doc.createElement('i');
    icon.className = 'iconoir-open-new-window';
    icon.setAttribute('aria-hidden', 'true');
    link.append(icon);
    link.addEventListener('click', (event) => {
      event.preventDefault();
      this.linkClicked.emit(address);
    });
    this.element.replaceChildren(link);
  }
}
