import { DestroyRef, Injectable, OnDestroy, Signal, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router } from '@angular/router';
import {
  BehaviorSubject,
  Observable,
  Subject,
  catchError,
  combineLatest,
  concat,
  distinctUntilChanged,
  filter,
  first,
  map,
  of,
  shareReplay,
  startWith,
  switchMap,
} from 'rxjs';
import { ProjectStore } from '../project/project.store';
import { BreakdownItem, InstanceItem, Project } from '../project.models';
import { DrilldownService } from './drilldown.service';
import { lightenColor } from './figures';

export interface CategoryProps {
  activeCategory: BreakdownItem;
  types: BreakdownItem[];
}

export interface TypeProps {
  activeType: BreakdownItem;
  types: BreakdownItem[];
  instances: InstanceItem[];
}

/** Where one load stands; `key` names what it was loaded for. */
type Load<T> =
  | { key: string; state: 'loading' }
  | { key: string; state: 'done'; value: T }
  | { key: string; state: 'error' };

interface DrilldownParams {
  categoryId: string | null;
  typeId: string | null;
}

/** Route parameters arrive URI-component-encoded once more than the router decodes. */
function decoded(value: string | null): string | null {
  if (value === null) return null;
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

const settled = <T>(load: Load<T>) => load.state !== 'loading';

/**
 * One project page's breakdown: the categories (or, for a project without
 * Revit data, the product groups), and the category and type named in the
 * address with their types and elements.
 *
 * Everything loads again whenever the page's project record is published.
 * The category and type follow the address after every navigation; the
 * latest address wins, so an answer for a category or type the user has
 * left is dropped. A failed load ends its loading flag and raises its error
 * flag until `retry()`.
 */
@Injectable()
export class DrilldownStateService implements OnDestroy {
  private readonly api = inject(DrilldownService);
  private readonly store = inject(ProjectStore);
  private readonly router = inject(Router);

  private readonly _projectCategories = signal<BreakdownItem[]>([]);
  private readonly _projectCategoryProps = signal<CategoryProps | null>(null);
  private readonly _projectTypeProps = signal<TypeProps | null>(null);
  private readonly _isLoadingProjectCategories = signal(true);
  private readonly _isLoadingProjectCategoryTypes = signal(true);
  private readonly _isLoadingTypeInstances = signal(true);
  private readonly _categoriesError = signal(false);
  private readonly _categoryTypesError = signal(false);
  private readonly _typeInstancesError = signal(false);
  private readonly _categoryId = signal<string | null>(null);
  private readonly _typeId = signal<string | null>(null);

  /** Categories (or product groups), ranked and coloured; the last loaded while reloading. */
  readonly projectCategories: Signal<BreakdownItem[]> = this._projectCategories.asReadonly();
  /** The category in the address with its types in its colour; none when it is not found. */
  readonly projectCategoryProps: Signal<CategoryProps | null> =
    this._projectCategoryProps.asReadonly();
  /** The type in the address, its category's types (others lightened) and its elements. */
  readonly projectTypeProps: Signal<TypeProps | null> = this._projectTypeProps.asReadonly();
  readonly isLoadingProjectCategories = this._isLoadingProjectCategories.asReadonly();
  readonly isLoadingProjectCategoryTypes = this._isLoadingProjectCategoryTypes.asReadonly();
  readonly isLoadingTypeInstances = this._isLoadingTypeInstances.asReadonly();
  readonly categoriesError = this._categoriesError.asReadonly();
  readonly categoryTypesError = this._categoryTypesError.asReadonly();
  readonly typeInstancesError = this._typeInstancesError.asReadonly();
  /** The decoded `categoryId` and `typeId` of the deepest active route. */
  readonly categoryId = this._categoryId.asReadonly();
  readonly typeId = this._typeId.asReadonly();

  private readonly retries = new Subject<void>();
  private generation = 0;
  private readonly categoriesLoad = new BehaviorSubject<Load<BreakdownItem[]>>({
    key: '',
    state: 'loading',
  });
  private readonly categoryLoad = new BehaviorSubject<Load<CategoryProps | null>>({
    key: '',
    state: 'loading',
  });

  constructor() {
    const destroyRef = inject(DestroyRef);

    // Each publication of the record (or a retry) starts a new generation of loads.
    const project$: Observable<{ project: Project; generation: number }> = combineLatest([
      this.store.project$.pipe(filter((p): p is Project => !!p)),
      this.retries.pipe(startWith(undefined)),
    ]).pipe(
      map(([project]) => ({ project, generation: ++this.generation })),
      shareReplay({ bufferSize: 1, refCount: true }),
    );
    const params$ = this.router.events.pipe(
      filter((e) => e instanceof NavigationEnd),
      startWith(null),
      map(() => this.readParams()),
      shareReplay({ bufferSize: 1, refCount: true }),
    );
    const categoryId$ = params$.pipe(
      map((p) => p.categoryId),
      distinctUntilChanged(),
    );
    const typeParams$ = params$.pipe(
      distinctUntilChanged((a, b) => a.categoryId === b.categoryId && a.typeId === b.typeId),
    );

    // The subscriptions run in this order on every change, so a later one
    // never reads the state an earlier one is about to replace.
    params$.pipe(takeUntilDestroyed(destroyRef)).subscribe((p) => {
      this._categoryId.set(p.categoryId);
      this._typeId.set(p.typeId);
    });
    project$
      .pipe(
        switchMap(({ project, generation }) => this.loadCategories(project, generation)),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((load) => this.publishCategories(load));
    combineLatest([project$, categoryId$])
      .pipe(
        switchMap(([{ project, generation }, categoryId]) =>
          this.loadCategory(project, generation, categoryId),
        ),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((load) => this.publishCategory(load));
    combineLatest([project$, typeParams$])
      .pipe(
        switchMap(([{ project, generation }, params]) =>
          this.loadType(project, generation, params),
        ),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((load) => this.publishType(load));
  }

  /** Loads whatever failed (and everything else, from the cache) again. */
  retry(): void {
    this.retries.next();
  }

  /** Leaving the project page forgets every breakdown answer. */
  ngOnDestroy(): void {
    this.api.clearAllCache();
  }

  private readParams(): DrilldownParams {
    let route = this.router.routerState.snapshot.root;
    while (route.firstChild) {
      route = route.firstChild;
    }
    return {
      categoryId: decoded(route.paramMap.get('categoryId')),
      typeId: decoded(route.paramMap.get('typeId')),
    };
  }

  private loadCategories(project: Project, generation: number): Observable<Load<BreakdownItem[]>> {
    const key = String(generation);
    const request = project.hasRevitData
      ? this.api.getCategories(project.id)
      : this.api.getProductGroups(project.id);
    return concat(
      of<Load<BreakdownItem[]>>({ key, state: 'loading' }),
      request.pipe(
        map((value): Load<BreakdownItem[]> => ({ key, state: 'done', value })),
        catchError(() => of<Load<BreakdownItem[]>>({ key, state: 'error' })),
      ),
    );
  }

  private loadCategory(
    project: Project,
    generation: number,
    categoryId: string | null,
  ): Observable<Load<CategoryProps | null>> {
    const key = `${generation}\n${categoryId ?? ''}`;
    if (!project.hasRevitData || categoryId === null) {
      return of({ key, state: 'done', value: null });
    }
    const categories$ = this.categoriesLoad.pipe(
      filter((load) => load.key === String(generation) && settled(load)),
      first(),
    );
    return concat(
      of<Load<CategoryProps | null>>({ key, state: 'loading' }),
      this.api.getTypes(project.id, categoryId).pipe(
        switchMap((types) =>
          categories$.pipe(
            map((categories): Load<CategoryProps | null> => {
              if (categories.state !== 'done') return { key, state: 'error' };
              const activeCategory = categories.value.find((c) => c.id === categoryId);
              return {
                key,
                state: 'done',
                value: activeCategory
                  ? {
                      activeCategory,
                      types: types.map((t) => ({ ...t, color: activeCategory.color })),
                    }
                  : null,
              };
            }),
          ),
        ),
        catchError(() => of<Load<CategoryProps | null>>({ key, state: 'error' })),
      ),
    );
  }

  private loadType(
    project: Project,
    generation: number,
    { categoryId, typeId }: DrilldownParams,
  ): Observable<Load<TypeProps | null>> {
    const key = `${generation}\n${categoryId ?? ''}`;
    if (!project.hasRevitData || categoryId === null || typeId === null) {
      return of({ key, state: 'done', value: null });
    }
    const category$ = this.categoryLoad.pipe(
      filter((load) => load.key === key && settled(load)),
      first(),
    );
    return concat(
      of<Load<TypeProps | null>>({ key, state: 'loading' }),
      this.api.getInstances(project.id, typeId).pipe(
        switchMap((instances) =>
          category$.pipe(
            map((category): Load<TypeProps | null> => {
              if (category.state !== 'done') return { key, state: 'error' };
              const activeType = category.value?.types.find((t) => t.id === typeId);
              if (!category.value || !activeType) return { key, state: 'done', value: null };
              const types = category.value.types.map((t) =>
                t === activeType ? t : { ...t, color: lightenColor(t.color, 0.8) },
              );
              return { key, state: 'done', value: { activeType, types, instances } };
            }),
          ),
        ),
        catchError(() => of<Load<TypeProps | null>>({ key, state: 'error' })),
      ),
    );
  }

  private publishCategories(load: Load<BreakdownItem[]>): void {
    this.categoriesLoad.next(load);
    this._isLoadingProjectCategories.set(load.state === 'loading');
    this._categoriesError.set(load.state === 'error');
    if (load.state === 'done') this._projectCategories.set(load.value);
  }

  private publishCategory(load: Load<CategoryProps | null>): void {
    this.categoryLoad.next(load);
    this._isLoadingProjectCategoryTypes.set(load.state === 'loading');
    this._categoryTypesError.set(load.state === 'error');
    // A category the user has left is not shown while the next one loads.
    this._projectCategoryProps.set(load.state === 'done' ? load.value : null);
  }

  private publishType(load: Load<TypeProps | null>): void {
    this._isLoadingTypeInstances.set(load.state === 'loading');
    this._typeInstancesError.set(load.state === 'error');
    this._projectTypeProps.set(load.state === 'done' ? load.value : null);
  }
}
