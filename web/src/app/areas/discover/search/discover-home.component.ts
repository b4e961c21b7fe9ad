import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { RouterLink } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { DiscoverCategories } from '../discover-categories';
import { OrderByPipe } from '../discover-labels';

/**
 * A tile per category. The maker's category pictures are not shipped with
 * the program, so each tile carries an icon of its own instead.
 */
const CATEGORY_ICONS: Record<string, string> = {
  'building-materials': 'iconoir-cube',
  construction: 'iconoir-hammer',
  doors: 'iconoir-home-simple-door',
  electrical: 'iconoir-plug-type-a',
  electronics: 'iconoir-cpu',
  engineering: 'iconoir-city',
  fabrics: 'iconoir-shirt',
  'fire-products': 'iconoir-fire-flame',
  flooring: 'iconoir-view-grid',
  furniture: 'iconoir-sofa',
  hvac: 'iconoir-wind',
  kitchen: 'iconoir-fridge',
  landscaping: 'iconoir-tree',
  lighting: 'iconoir-light-bulb',
  'loading-equipment': 'iconoir-truck-length',
  medical: 'iconoir-healthcare',
  plumbing: 'iconoir-droplet',
  sanitary: 'iconoir-bathroom',
  signage: 'iconoir-accessibility-sign',
  software: 'iconoir-code-brackets',
  'sports-recreation': 'iconoir-basketball',
  walls: 'iconoir-dots-grid-3x3',
  windows: 'iconoir-window-check',
};

/** One category of the start page; leads to its results, keeping the other filters. */
@Component({
  selector: 'app-category-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterLink],
  template: `
    <a
      class="card"
      routerLink="products"
      [queryParams]="{ category: categoryCode() }"
      queryParamsHandling="merge"
      [attr.data-category]="categoryCode()"
    >
      <span class="tile" aria-hidden="true"><i [class]="icon()"></i></span>
      <span class="name orvel-body-m font-semibold">{{ categoryName() }}</span>
    </a>
  `,
  styles: `
    .card {
      display: flex;
      flex-direction: column;
      gap: 0.5rem;
      color: inherit;
      text-decoration: none;
    }
    .tile {
      display: grid;
      place-items: center;
      aspect-ratio: 4 / 3;
      border-radius: 0.5rem;
      background: var(--beige-40);
      color: var(--beige-80);
      font-size: 2.5rem;
      transition: background 0.15s;
    }
    .card:hover .tile {
      background: var(--beige-60);
    }
  `,
})
export class CategoryCardComponent {
  readonly categoryName = input.required<string>();
  readonly categoryCode = input.required<string>();

  protected icon(): string {
    return CATEGORY_ICONS[this.categoryCode()] ?? 'iconoir-box-3d-point';
  }
}

/** The Discover start page: every category, A to Z. */
@Component({
  selector: 'app-discover-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, OrderByPipe, CategoryCardComponent],
  template: `
    <h2 class="orvel-heading-s">{{ 'browse-all-categories' | translate }}</h2>
    <div class="grid">
      @for (category of categories | orderBy: 'name'; track category.code) {
        <app-category-card [categoryName]="category.name" [categoryCode]="category.code" />
      }
    </div>
  `,
  styles: `
    :host {
      display: block;
      overflow-y: auto;
      padding: 1.5rem 2rem 2rem;
    }
    h2 {
      margin-bottom: 1.25rem;
    }
    .grid {
      display: grid;
      grid-template-columns: repeat(auto-fill, minmax(12rem, 1fr));
      gap: 1.5rem 1rem;
    }
  `,
})
export class DiscoverHomeComponent {
  protected readonly categories = DiscoverCategories;
}
