import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/** What a search without results shows, with a way out. */
@Component({
  selector: 'empty-search-result',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <div class="illustration" aria-hidden="true"><i class="iconoir-page-search"></i></div>
    <h3 class="orvel-heading-s">{{ 'search.no-results' | translate }} "{{ searchTerm() }}"</h3>
    <p class="orvel-body-m text-light">{{ 'search.search-tip' | translate }}</p>
    <button type="button" class="orvel-button secondary medium" (click)="ctaClicked.emit()">
      {{ 'search.button-text' | translate }}
    </button>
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
    h3 {
      overflow-wrap: anywhere;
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
    button {
      margin-top: 1rem;
    }
  `,
})
export class EmptySearchResultComponent {
  readonly searchTerm = input.required<string>();
  readonly ctaClicked = output<void>();
}
