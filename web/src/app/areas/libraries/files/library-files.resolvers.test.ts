import { EnvironmentInjector, runInInjectionContext } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ActivatedRouteSnapshot, RouterStateSnapshot, convertToParamMap } from '@angular/router';
import { Observable, firstValueFrom, isObservable, of } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { TEST_CONFIG } from '../../../testing/fake-host';
import { ScriptedFarSide, farSideTestProviders, json } from '../../../testing/scripted-far-side';
import { LibraryCategoryService } from '../library-category.service';
import { categoryResolver, filesResolver, recentUploadsResolver } from './library-files.resolvers';

describe('category page resolvers', () => {
  let far: ScriptedFarSide;

  beforeEach(() => {
    far = new ScriptedFarSide();
    far.auto = (url) =>
      url.pathname.endsWith('/recentuploads')
        ? json([{ id: 'r1', name: 'Recent.rfa' }])
        : url.searchParams.get('category') === 'Broken'
          ? { status: 500 }
          : json({ items: [{ id: 'f1', name: 'F.rfa' }], totalItems: 1 });
    TestBed.configureTestingModule({
      providers: [...farSideTestProviders(far), LibraryCategoryService],
    });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  const route = (category: string) =>
    ({ paramMap: convertToParamMap({ libraryId: 'l1', category }) }) as ActivatedRouteSnapshot;
  const run = <T>(
    resolver: (r: ActivatedRouteSnapshot, s: RouterStateSnapshot) => unknown,
    category: string,
  ) =>
    runInInjectionContext(TestBed.inject(EnvironmentInjector), () => {
      const result = resolver(route(category), {} as RouterStateSnapshot);
      return firstValueFrom(isObservable(result) ? (result as Observable<T>) : of(result as T));
    });
  const asked = () =>
    far.host.requests.map((r) => {
      const url = new URL(r.url);
      return `${url.pathname}?${url.searchParams}`;
    });

  it('"All" asks for the recent uploads and the whole library in the current sort', async () => {
    TestBed.inject(LibraryCategoryService).changeSort('created-descending');
    expect(await run(categoryResolver, 'All')).toBe('All');
    expect(await run(recentUploadsResolver, 'All')).toMatchObject({
      ok: true,
      value: [{ id: 'r1' }],
    });
    expect(await run(filesResolver, 'All')).toMatchObject({
      ok: true,
      value: { items: [{ id: 'f1', extension: 'rfa' }], totalItems: 1, nextCursor: null },
    });
    expect(asked()).toEqual([
      '/libraries/l1/files/recentuploads?',
      '/libraries/l1/files/paginated?pageSize=50&sortOrder=DESC&sortField=Created',
    ]);
  });

  it('a category has no recent uploads to ask for; its failed first page opens the page in an error state', async () => {
    expect(await run(recentUploadsResolver, 'Broken')).toEqual({ ok: true, value: [] });
    expect(await run(filesResolver, 'Broken')).toEqual({ ok: false });
    expect(asked()).toEqual([
      '/libraries/l1/files/paginated?pageSize=50&category=Broken&sortOrder=ASC&sortField=Name',
    ]);
  });
});
