import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  booleanAttribute,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/** Longest search text accepted. */
export const SEARCH_MAX_LENGTH = 255;

/**
 * One search field. Emits the text on every change and `onSubmit` on Enter;
 * the owner can clear it (`clear()`), which also emits null.
 */
@Component({
  selector: 'orvel-search',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <form role="search" (submit)="submit($event)">
      <i class="iconoir-search" aria-hidden="true"></i>
      <input
        #field
        class="orvel-input"
        type="text"
        autocomplete="off"
        [attr.maxlength]="maxLength"
        [disabled]="disabled()"
        [placeholder]="placeholder() ?? ('search' | translate)"
        [value]="value() ?? ''"
        (input)="changed($any($event.target).value)"
      />
    </form>
  `,
  styles: `
    form {
      position: relative;
      display: flex;
      align-items: center;
    }
    i {
      position: absolute;
      left: 0.75rem;
      pointer-events: none;
      color: var(--base-60);
    }
    input {
      width: 100%;
      padding-left: 2.25rem;
    }
  `,
})
export class SearchComponent {
  readonly placeholder = input<string | null | undefined>(null);
  readonly disabled = input(false, { transform: booleanAttribute });

  readonly searchOutput = output<string | null>();
  readonly onSubmit = output<string | null>();

  protected readonly maxLength = SEARCH_MAX_LENGTH;
  protected readonly value = signal<string | null>(null);
  private readonly field = viewChild.required<ElementRef<HTMLInputElement>>('field');

  /** Empties the field, emits null and puts the focus back in it. */
  clear(): void {
    this.field().nativeElement.value = '';
    this.changed(null);
    this.field().nativeElement.focus();
  }

  protected changed(value: string | null): void {
    this.value.set(value);
    this.searchOutput.emit(value);
  }

  protected submit(event: Event): void {
    event.preventDefault();
    this.onSubmit.emit(this.value());
  }
}
