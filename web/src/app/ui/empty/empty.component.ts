import { ChangeDetectionStrategy, Component, booleanAttribute, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * The no-results panel of product lists. A list of something else names it
 * through `header` and `text` (translation keys, used without filters).
 */
@Component({
  selector: 'app-empty',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <div class="illustration" aria-hidden="true"><i class="iconoir-box-3d-point"></i></div>
    @if (noFilter()) {
      <h3 class="orvel-heading-s">{{ header() | translate }}</h3>
      <p class="orvel-body-m text-light">{{ text() | translate }}</p>
    } @else {
      <p class="orvel-body-m text-light">
        {{ 'product-list.no-results-with-filter.text' | translate }}
      </p>
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 0.5rem;
      padding: 3rem 1rem;
      text-align: center;
    }
    .illustration {
      display: grid;
      place-items: center;
      width: 5rem;
      height: 5rem;
      margin-bottom: 1rem;
      border-radius: 50%;
      background: var(--beige-40);
      font-size: 2.5rem;
      color: var(--beige-80);
    }
  `,
})
export class EmptyComponent {
  readonly noFilter = input(false, { transform: booleanAttribute });
  readonly header = input('product-list.no-results.header');
  readonly text = input('product-list.no-results.text');
}
