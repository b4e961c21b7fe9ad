import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** One sidebar entry: an icon in a rounded box with its label below. */
@Component({
  selector: 'app-sidebar-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <span class="box">
      <i [class]="iconClass()" aria-hidden="true"></i>
      @if (showIndicator()) {
        <span class="indicator" data-test="sidebar-indicator"></span>
      }
    </span>
    @if (!hideLabel()) {
      <span class="label">{{ name() }}</span>
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.25rem;
      color: var(--text-light);
      font-size: 0.75rem;
      line-height: 1rem;
      font-weight: 500;
    }
    .box {
      position: relative;
      display: grid;
      place-items: center;
      width: 2.5rem;
      height: 2.5rem;
      border-radius: 0.5rem;
      font-size: 1.5rem;
    }
    :host(:hover) .box {
      background: var(--base-20);
    }
    :host(.active) {
      color: var(--text-dark);
    }
    :host(.active) .box {
      background: var(--beige-40);
    }
    .indicator {
      position: absolute;
      top: 0.25rem;
      right: 0.25rem;
      width: 0.5rem;
      height: 0.5rem;
      border-radius: 50%;
      background: var(--CTA-100);
    }
  `,
})
export class SidebarItemComponent {
  readonly name = input('');
  readonly iconClass = input('');
  readonly hideLabel = input(false);
  readonly showIndicator = input(false);
}
