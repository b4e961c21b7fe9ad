import {
  ChangeDetectionStrategy,
  Component,
  OnInit,
  booleanAttribute,
  input,
  output,
  signal,
} from '@angular/core';

/** A header that shows and hides its content. Starts collapsed and says so once. */
@Component({
  selector: 'orvel-accordion',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'orvel-accordion', '[class.expanded]': 'isExpanded()' },
  template: `
    <button type="button" class="header" [attr.aria-expanded]="isExpanded()" (click)="toggle()">
      @if (includeInfoIcon()) {
        <i class="iconoir-info-circle" aria-hidden="true"></i>
      }
      <span class="text">{{ header() }}</span>
      <i class="iconoir-nav-arrow-down chevron" aria-hidden="true"></i>
    </button>
    @if (isExpanded()) {
      <div class="content"><ng-content /></div>
    }
  `,
  styles: `
    .header {
      display: flex;
      align-items: center;
      gap: 0.5rem;
      width: 100%;
      border: 0;
      background: none;
      font: inherit;
      color: inherit;
      text-align: left;
      cursor: pointer;
    }
    .text {
      flex: 1;
    }
    .chevron {
      transition: transform 0.2s;
    }
    :host(.expanded) .chevron {
      transform: rotate(180deg);
    }
  `,
})
export class AccordionComponent implements OnInit {
  readonly header = input.required<string>();
  readonly includeInfoIcon = input(true, { transform: booleanAttribute });

  readonly expanded = output<void>();
  readonly collapsed = output<void>();

  protected readonly isExpanded = signal(false);

  ngOnInit(): void {
    this.collapsed.emit();
  }

  protected toggle(): void {
    const open = !this.isExpanded();
    this.isExpanded.set(open);
    if (open) {
      this.expanded.emit();
    } else {
      this.collapsed.emit();
    }
  }
}
