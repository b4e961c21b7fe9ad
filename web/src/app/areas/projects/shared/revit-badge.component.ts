import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { MiddleTruncateComponent } from '../../../ui/middle-truncate/middle-truncate.component';
import { TooltipDirective } from '../../../ui/tooltip/tooltip.directive';

/** A Revit file name (shortened in the middle) and, when given, the exported 3D view. */
@Component({
  selector: 'revit-badge',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MiddleTruncateComponent, TooltipDirective],
  template: `
    <span class="file">
      <span class="revit-icon" aria-hidden="true">R</span>
      <app-middle-truncate class="name" data-test="revit-badge-name" [text]="name()" />
    </span>
    @if (view(); as view) {
      <span class="view">
        <img src="assets/3DView.png" alt="" width="16" height="16" />
        <span class="view-name" data-test="revit-badge-view" [tooltip]="view" t-delay>{{
          view
        }}</span>
      </span>
    }
  `,
  styles: `
    :host {
      display: inline-flex;
      align-items: center;
      gap: 0.5rem;
      min-width: 0;
      max-width: 100%;
      padding: 0.25rem 0.5rem;
      border-radius: 0.375rem;
      background: var(--base-20);
      font-size: 0.75rem;
      line-height: 1rem;
      color: var(--text-dark);
    }
    .file,
    .view {
      display: inline-flex;
      align-items: center;
      gap: 0.25rem;
      min-width: 0;
    }
    .file {
      flex: 0 1 auto;
    }
    .name {
      min-width: 0;
    }
    .revit-icon {
      flex: none;
      display: grid;
      place-items: center;
      width: 1rem;
      height: 1rem;
      border-radius: 0.2rem;
      background: #1f5fa8;
      color: var(--base-00);
      font-size: 0.625rem;
      font-weight: 700;
    }
    .view {
      flex: 0 1 auto;
      padding-left: 0.5rem;
      border-left: 1px solid var(--base-40);
    }
    .view img {
      flex: none;
    }
    .view-name {
      overflow: hidden;
      white-space: nowrap;
      text-overflow: ellipsis;
    }
  `,
})
export class RevitBadgeComponent {
  readonly name = input.required<string>();
  readonly view = input<string | null>();
}
