import {
  DestroyRef,
  Directive,
  ElementRef,
  booleanAttribute,
  effect,
  inject,
  input,
  untracked,
} from '@angular/core';

/** How long a flash lasts; the `flash` class is on the host for this long. */
export const FLASH_MS = 600;

/** `flashIfChanged` left unbound: every change of the trigger flashes. */
const ANY_CHANGE: unique symbol = Symbol('any change');

/**
 * Briefly marks its host (class `flash` for 600 ms) when the trigger changes,
 * so the eye catches what a new selection changed:
 *
 *   <dd [flash]="shownType()" [flashIfChanged]="parameter.value">...</dd>
 *
 * `flash` is the trigger; with `flashIfChanged` bound, a new trigger flashes
 * only when that value differs from the one shown before. `flashOnInit`
 * flashes the host when it first appears. A flash while one is running starts
 * it again. The class is set on the element directly: no change detection
 * runs for it.
 */
@Directive({ selector: '[flash]' })
export class FlashDirective {
  readonly flash = input<unknown>();
  readonly flashOnInit = input(false, { transform: booleanAttribute });
  readonly flashIfChanged = input<unknown>(ANY_CHANGE);

  private readonly element = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private frame: number | null = null;
  private seen = false;
  private trigger: unknown;
  private value: unknown;

  constructor() {
    effect(() => {
      const trigger = this.flash();
      const value = this.flashIfChanged();
      untracked(() => this.update(trigger, value));
    });
    inject(DestroyRef).onDestroy(() => this.stop());
  }

  private update(trigger: unknown, value: unknown): void {
    const first = !this.seen;
    const changed =
      !Object.is(trigger, this.trigger) && (value === ANY_CHANGE || !Object.is(value, this.value));
    this.seen = true;
    this.trigger = trigger;
    this.value = value;
    if (first ? this.flashOnInit() : changed) this.start();
  }

  private start(): void {
    const running = this.element.classList.contains('flash');
    this.stop();
    if (running) {
      // Put back a frame later, so the animation starts over. Reading the
      // layout instead would lay out the page once per value, and a type has
      // thousands of them.
      this.frame = requestAnimationFrame(() => this.begin());
    } else {
      this.begin();
    }
  }

  private begin(): void {
    this.frame = null;
    this.element.classList.add('flash');
    this.timer = setTimeout(() => this.stop(), FLASH_MS);
  }

  private stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.timer = null;
    this.frame = null;
    this.element.classList.remove('flash');
  }
}
