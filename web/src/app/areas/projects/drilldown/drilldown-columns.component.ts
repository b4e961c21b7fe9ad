import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { DrilldownLoadFailedComponent } from './load-failed.component';

/**
 * The two columns of the category and type pages: what is marked `side`
 * (the emissions card and the sources) beside the rest (the table), and
 * above the table the error state with a retry once a request of the page
 * failed.
 */
@Component({
  selector: 'drilldown-columns',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DrilldownLoadFailedComponent],
  template: `
    <div class="side"><ng-content select="[side]" /></div>
    <div class="main">
      @if (failed()) {
        <drilldown-load-failed
          class="orvel-card"
          data-test="drilldown-failed"
          (retry)="retry.emit()"
        />
      }
      <ng-content />
    </div>
  `,
  styles: `
    :host {
      display: grid;
      grid-template-columns: minmax(18rem, 22rem) minmax(0, 1fr);
      gap: 1.5rem;
      align-items: start;
    }
    .side {
      display: flex;
      flex-direction: column;
      gap: 1.5rem;
      min-width: 0;
    }
    .main {
      min-width: 0;
    }
  `,
})
export class DrilldownColumnsComponent {
  readonly failed = input(false);
  readonly retry = output<void>();
}
