import {
  Directive,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TranslateService } from '@ngx-translate/core';
import { TOOLTIP_TEXT, TooltipDirective } from '../ui/tooltip/tooltip.directive';
import { RevitConnectionService } from '../core/revit/revit-connection.service';
import { RevitInstance } from '../core/revit/revit-instance';

/** "instance": any connected Revit; "document": one with a document open. */
export type RevitRequirement = 'instance' | 'document';

export interface RevitClick {
  instance: RevitInstance;
  /** Call when the work is done; the element stops showing as busy. */
  handled: () => void;
}

/**
 * `<button requireRevit="document" (revitClick)="load($event)">`: the
 * element is enabled only while the requirement is met, and a click hands
 * over the current instance, showing the element as busy until `handled()`.
 */
@Directive({
  selector: '[requireRevit]',
  // The kit's tooltip says what is missing while the requirement is unmet.
  hostDirectives: [{ directive: TooltipDirective, inputs: ['t-placement'] }],
  providers: [
    { provide: TOOLTIP_TEXT, useFactory: () => inject(RequireRevitDirective).tooltipText },
  ],
  host: {
    '[attr.disabled]': 'met() ? null : ""',
    '[class.loading]': 'busy()',
    '(click)': 'onClick($event)',
  },
})
export class RequireRevitDirective {
  private readonly revit = inject(RevitConnectionService);
  private readonly translate = inject(TranslateService);
  private readonly element = inject<ElementRef<HTMLElement>>(ElementRef);

  /** An attribute without a value means "instance". */
  readonly requireRevit = input<RevitRequirement, RevitRequirement | ''>('instance', {
    transform: (value) => (value === '' ? 'instance' : value),
  });
  readonly revitClick = output<RevitClick>();

  protected readonly busy = signal(false);
  protected readonly met = computed(() => {
    const current = this.revit.currentInstance();
    if (this.requireRevit() === 'document') {
      return current !== null && current.activeDocument !== null;
    }
    return current !== null;
  });
  /** What is missing, while something is. */
  readonly tooltipText = computed(() =>
    this.met()
      ? null
      : this.translate.instant(
          this.requireRevit() === 'document' ? 'no-active-revit-document' : 'revit-not-connected',
        ),
  );

  constructor() {
    effect(() => {
      const opacity = this.met() ? '' : '0.5';
      this.element.nativeElement.querySelectorAll('img').forEach((img) => {
        img.style.opacity = opacity;
      });
    });
  }

  protected onClick(event: Event): void {
    if (!this.met() || this.busy()) {
      event.preventDefault();
      return;
    }
    const instance = this.revit.currentInstance();
    if (!instance) {
      return;
    }
    this.busy.set(true);
    this.revitClick.emit({ instance, handled: () => this.busy.set(false) });
  }
}
