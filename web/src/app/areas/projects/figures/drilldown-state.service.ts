import { Injectable, signal } from '@angular/core';
import { BreakdownItem, InstanceItem } from '../project.models';

export interface CategoryProps {
  activeCategory: BreakdownItem;
  types: BreakdownItem[];
}

export interface TypeProps {
  activeType: BreakdownItem;
  types: BreakdownItem[];
  instances: InstanceItem[];
}

/** One project page's breakdown: categories (or product groups), the category and type in the address. */
@Injectable()
export class DrilldownStateService {
  readonly projectCategories = signal<BreakdownItem[]>([]);
  readonly projectCategoryProps = signal<CategoryProps | null>(null);
  readonly projectTypeProps = signal<TypeProps | null>(null);
  readonly isLoadingProjectCategories = signal(true);
  readonly isLoadingProjectCategoryTypes = signal(true);
  readonly isLoadingTypeInstances = signal(true);
}
