import {
  ApplicationRef,
  ComponentRef,
  DOCUMENT,
  DestroyRef,
  Directive,
  ElementRef,
  EnvironmentInjector,
  InjectionToken,
  Signal,
  booleanAttribute,
  computed,
  createComponent,
  effect,
  inject,
  input,
  untracked,
} from '@angular/core';
import { DialogStateService } from '../modal/dialog-state.service';
import { TooltipComponent } from './tooltip.component';
import { TooltipPlacement, placeTooltip } from './tooltip-placement';

/**
 * The text of a tooltip that another directive adds to its host through
 * `hostDirectives`: that directive provides the text here, and binds no
 * `tooltip`. Null or empty shows no tooltip.
 *
 *   hostDirectives: [{ directive: TooltipDirective, inputs: ['t-placement'] }],
 *   providers: [{ provide: TOOLTIP_TEXT, useFactory: () => inject(MyDirective).tooltipText }],
 */
export const TOOLTIP_TEXT = new InjectionToken<Signal<string | null>>('TOOLTIP_TEXT');

/** How long a hover lasts before a delayed tooltip shows. */
export const TOOLTIP_DELAY_MS = 500;

type PopoverElement = HTMLElement & { showPopover?: () => void; hidePopover?: () => void };

/**
 * A tooltip for its host element: shown on hover (or forced by `t-show`),
 * placed on the chosen side and kept inside the window. `tooltip` is plain
 * text; `t-html` carries markup the caller built from escaped parts and
 * wins over the text when given.
 *
 *   <button tooltip="{{ 'close' | translate }}" t-placement="bottom" t-delay>...</button>
 */
@Directive({
  selector: '[tooltip]',
  host: {
    '(mouseenter)': 'onEnter()',
    '(mouseleave)': 'onLeave()',
  },
})
export class TooltipDirective {
  /** Required unless the host provides `TOOLTIP_TEXT`. */
  readonly tooltip = input<string | null | undefined>(undefined);
  readonly html = input<string | null | undefined>(null, { alias: 't-html' });
  readonly placement = input<TooltipPlacement>('top', { alias: 't-placement' });
  readonly disabled = input(false, { alias: 't-disabled', transform: booleanAttribute });
  readonly delay = input(false, { alias: 't-delay', transform: booleanAttribute });
  readonly maxWidth = input<number | null | undefined>(null, { alias: 't-max-width' });
  /** True or false forces the tooltip; unset follows the hover. */
  readonly show = input<boolean | null | undefined>(undefined, { alias: 't-show' });

  private readonly given = inject(TOOLTIP_TEXT, { self: true, optional: true });
  private readonly text = computed(() => (this.given ? this.given() : this.tooltip()));
  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private readonly document = inject(DOCUMENT);
  private readonly appRef = inject(ApplicationRef);
  private readonly injector = inject(EnvironmentInjector);
  private readonly dialogs = inject(DialogStateService);
  private ref: ComponentRef<TooltipComponent> | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private hovered = false;

  constructor() {
    effect(() => {
      // Follow every input while shown; a forced state wins over the hover.
      const forced = this.show();
      this.text();
      this.html();
      this.placement();
      this.maxWidth();
      const disabled = this.disabled();
      untracked(() => {
        const visible = forced ?? (this.hovered && !this.timer);
        if (disabled || !visible) {
          this.hide();
        } else {
          this.display();
        }
      });
    });
    effect(() => {
      // A modal (often opened by a click on this very host) covers the
      // page: the host's tooltip must not stay over it.
      if (this.dialogs.open()) {
        untracked(() => {
          if (this.underOpenDialog()) {
            clearTimeout(this.timer);
            this.timer = undefined;
            this.hide();
          }
        });
      }
    });
    inject(DestroyRef).onDestroy(() => {
      clearTimeout(this.timer);
      if (this.ref) {
        this.appRef.detachView(this.ref.hostView);
        this.ref.destroy();
        this.ref.location.nativeElement.remove();
        this.ref = null;
      }
    });
  }

  /** The tooltip's element while it exists (for tests and hosts that need it). */
  get element(): HTMLElement | null {
    return this.ref?.location.nativeElement ?? null;
  }

  protected onEnter(): void {
    this.hovered = true;
    if (this.show() != null || this.disabled()) {
      return;
    }
    clearTimeout(this.timer);
    if (this.delay()) {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.display();
      }, TOOLTIP_DELAY_MS);
    } else {
      this.timer = undefined;
      this.display();
    }
  }

  protected onLeave(): void {
    this.hovered = false;
    clearTimeout(this.timer);
    this.timer = undefined;
    if (this.show() == null) {
      this.hide();
    }
  }

  /** Whether an open modal covers the host (the host is not inside it). */
  private underOpenDialog(): boolean {
    const dialog = this.dialogs.openDialog;
    return this.dialogs.open() && !(dialog && dialog.contains(this.host));
  }

  private display(): void {
    const text = this.text() ?? '';
    const html = this.html() || null;
    if ((!text && !html) || this.underOpenDialog()) {
      this.hide();
      return;
    }
    const ref = this.ensureRef();
    ref.setInput('text', text);
    ref.setInput('html', html);
    ref.setInput('placement', this.placement());
    ref.setInput('maxWidth', this.maxWidth() ?? null);
    ref.changeDetectorRef.detectChanges();
    const el = ref.location.nativeElement as PopoverElement;
    el.hidden = false;
    if (typeof el.showPopover === 'function' && !el.matches(':popover-open')) {
      el.showPopover();
    }
    this.position(ref, el);
  }

  private hide(): void {
    const el = this.ref?.location.nativeElement as PopoverElement | undefined;
    if (!el || el.hidden) {
      return;
    }
    if (typeof el.hidePopover === 'function' && el.matches(':popover-open')) {
      el.hidePopover();
    }
    el.hidden = true;
  }

  private position(ref: ComponentRef<TooltipComponent>, el: HTMLElement): void {
    const view = this.document.defaultView;
    const rect = el.getBoundingClientRect();
    const at = placeTooltip(
      this.host.getBoundingClientRect(),
      { width: rect.width, height: rect.height },
      this.placement(),
      { width: view?.innerWidth ?? 0, height: view?.innerHeight ?? 0 },
    );
    el.style.top = `${at.top}px`;
    el.style.left = `${at.left}px`;
    ref.setInput('arrow', at.arrow);
    ref.changeDetectorRef.detectChanges();
  }

  private ensureRef(): ComponentRef<TooltipComponent> {
    if (!this.ref) {
      this.ref = createComponent(TooltipComponent, { environmentInjector: this.injector });
      const el = this.ref.location.nativeElement as HTMLElement;
      el.setAttribute('popover', 'manual');
      this.appRef.attachView(this.ref.hostView);
      this.document.body.appendChild(el);
    }
    return this.ref;
  }
}
