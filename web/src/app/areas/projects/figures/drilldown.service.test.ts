import { TestBed } from '@angular/core/testing';
import { firstValueFrom, Observable, Subscription } from 'rxjs';
import { AppConfigService } from '../../../core/config/app-config.service';
import { ToasterService } from '../../../core/toaster/toaster.service';
import { TEST_CONFIG, flush } from '../../../testing/fake-host';
import { farSideTestProviders, json, ScriptedFarSide } from '../../../testing/scripted-far-side';
import { DrilldownService } from './drilldown.service';
import { ProductApiService } from './product-api.service';

const BASE = TEST_CONFIG.api.quevant;

/** Collects what a stream gives until it ends or fails. */
function watch<T>(stream: Observable<T>) {
  const seen = {
    values: [] as T[],
    error: undefined as unknown,
    done: false,
    sub: undefined as unknown as Subscription,
  };
  seen.sub = stream.subscribe({
    next: (v) => seen.values.push(v),
    error: (e) => (seen.error = e),
    complete: () => (seen.done = true),
  });
  return seen;
}

describe('DrilldownService', () => {
  let far: ScriptedFarSide;
  let answer: (url: URL) => ReturnType<typeof json> | undefined;

  beforeEach(() => {
    far = new ScriptedFarSide();
    answer = () => json([]);
    far.auto = (url) => answer(url);
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  const api = () => TestBed.inject(DrilldownService);
  const urls = () => far.host.requests.map((r) => r.url);

  it('asks each endpoint at its address, names encoded', async () => {
    const calls: [() => Observable<unknown>, string][] = [
      [() => api().getProductGroups('p 1'), '/project/p%201/group'],
      [() => api().getCategories('p1'), '/project/p1/categories'],
      [
        () => api().getTypes('p1', 'Walls & Doors/ä?'),
        '/project/p1/types?categoryName=Walls%20%26%20Doors%2F%C3%A4%3F',
      ],
      [
        () => api().getInstances('p1', 'Basic:200#'),
        '/project/p1/instances?typeName=Basic%3A200%23',
      ],
      [() => api().getInstanceDetails('p1', 'i/7'), '/project/p1/instances/i%2F7'],
    ];
    for (const [call] of calls) {
      await firstValueFrom(call());
    }
    expect(urls()).toEqual(calls.map(([, path]) => BASE + path));
    expect(far.host.requests.every((r) => r.method === 'GET')).toBe(true);
  });

  it('ranks groups and categories with colours, types without, and names them', async () => {
    answer = (url) =>
      url.pathname.endsWith('/group')
        ? json([
            { id: 'g1', name: 'Concrete', carbonGFA: 1, amount: 12, unit: 'm³' },
            { id: 'g2', name: 'Steel', carbonGFA: 3, unit: 'kg' },
          ])
        : json([
            { name: 'Floors', carbonGFA: 1, quantities: [{ amount: 2, unit: 'm²' }] },
            { name: 'Walls', carbonGFA: 3 },
            'junk',
            null,
          ]);
    const groups = await firstValueFrom(api().getProductGroups('p1'));
    expect(groups).toEqual([
      expect.objectContaining({
        id: 'g2',
        name: 'Steel',
        percent: 75,
        color: '#EA5545',
        quantities: [{ amount: 0, unit: 'kg' }],
      }),
      expect.objectContaining({
        id: 'g1',
        percent: 25,
        color: '#F46A9B',
        quantities: [{ amount: 12, unit: 'm³' }],
      }),
    ]);
    expect(groups[0]).not.toHaveProperty('amount');

    const categories = await firstValueFrom(api().getCategories('p1'));
    expect(categories.map((c) => [c.id, c.name, c.percent, c.color])).toEqual([
      ['Walls', 'Walls', 75, '#EA5545'],
      ['Floors', 'Floors', 25, '#F46A9B'],
    ]);
    expect(categories[0].quantities).toEqual([]);
    expect(categories[0].dataSources).toEqual([]);

    const types = await firstValueFrom(api().getTypes('p1', 'Walls'));
    expect(types.map((t) => [t.id, t.percent])).toEqual([
      ['Walls', 75],
      ['Floors', 25],
    ]);
    expect(types.some((t) => 'color' in t)).toBe(false);
  });

  it('names elements by the part after the last ":" and lists the highest carbon per m² first', async () => {
    answer = () =>
      json([
        { id: 'a', name: 'Basic Wall:Generic 200:Wall 1', carbonGFA: 2 },
        { id: 'b', name: 'No colons', carbonGFA: 5 },
        { id: 'c', name: 'Ends with:', carbonGFA: null },
        { id: 'd', name: 'Family:Type:a:b', carbonGFA: 3 },
      ]);
    const instances = await firstValueFrom(api().getInstances('p1', 'Generic 200'));
    expect(instances.map((i) => [i.id, i.name])).toEqual([
      ['b', 'No colons'],
      ['d', 'b'],
      ['a', 'Wall 1'],
      ['c', ''],
    ]);
  });

  it('reads an answer that is not a list as empty', async () => {
    answer = () => json({ message: 'odd' });
    expect(await firstValueFrom(api().getCategories('p1'))).toEqual([]);
    expect(await firstValueFrom(api().getInstances('p1', 't'))).toEqual([]);
  });

  it('asks once per address, stores the answer before transforming, and gives each caller its own copy', async () => {
    answer = () => json([{ name: 'Walls', carbonGFA: 3 }]);
    const first = await firstValueFrom(api().getCategories('p1'));
    first[0].color = 'changed';
    const second = await firstValueFrom(api().getCategories('p1'));
    expect(second[0].color).toBe('#EA5545');
    const raw = await firstValueFrom(api().getDataWithCache(`${BASE}/project/p1/categories`));
    expect(raw).toEqual([{ name: 'Walls', carbonGFA: 3 }]);
    await firstValueFrom(api().getTypes('p1', 'Walls'));
    await firstValueFrom(api().getTypes('p1', 'Floors'));
    expect(urls()).toEqual([
      `${BASE}/project/p1/categories`,
      `${BASE}/project/p1/types?categoryName=Walls`,
      `${BASE}/project/p1/types?categoryName=Floors`,
    ]);
  });

  it('shares a request that is still running with a second caller for the same address', async () => {
    answer = () => undefined;
    const a = watch(api().getCategories('p1'));
    const b = watch(api().getCategories('p1'));
    await flush();
    expect(far.pending).toHaveLength(1);
    far.take('/categories').answer(json([{ name: 'Walls', carbonGFA: 1 }]));
    await flush();
    expect(a.values[0]?.[0].name).toBe('Walls');
    expect(b.values[0]?.[0].name).toBe('Walls');
    expect(a.done && b.done).toBe(true);
    expect(a.values[0]).not.toBe(b.values[0]);
  });

  it('shows one error toast for a failed shared request, stores nothing, and asks again next time', async () => {
    answer = () => undefined;
    const toaster = TestBed.inject(ToasterService);
    const a = watch(api().getTypes('p1', 'Walls'));
    const b = watch(api().getTypes('p1', 'Walls'));
    await flush();
    far.take('/types').answer(json({}, 404));
    await flush();
    expect(a.error).toBeTruthy();
    expect(b.error).toBeTruthy();
    expect(toaster.toasts().map((t) => t.type)).toEqual(['alert']);
    answer = () => json([]);
    await firstValueFrom(api().getTypes('p1', 'Walls'));
    expect(far.host.requests).toHaveLength(2);
  });

  it('cancels a request every caller has left, and a later caller asks afresh', async () => {
    answer = () => undefined;
    const a = watch(api().getCategories('p1'));
    await flush();
    a.sub.unsubscribe();
    await flush();
    expect(far.cancelledRids()).toHaveLength(1);
    const b = watch(api().getCategories('p1'));
    await flush();
    expect(far.host.requests).toHaveLength(2);
    b.sub.unsubscribe();
  });

  it('clears one address, a prefix, one project, or everything', async () => {
    const ask = async () => {
      const before = far.host.requests.length;
      await firstValueFrom(api().getCategories('p-1'));
      await firstValueFrom(api().getTypes('p-1', 'Walls'));
      await firstValueFrom(api().getCategories('p-10'));
      return far.host.requests.slice(before).map((r) => r.url.slice(BASE.length));
    };
    expect(await ask()).toHaveLength(3);
    expect(await ask()).toEqual([]);

    api().clearCache(`${BASE}/project/p-1/categories`);
    expect(await ask()).toEqual(['/project/p-1/categories']);

    api().clearCacheForPrefix(`${BASE}/project/p-1/types`);
    expect(await ask()).toEqual(['/project/p-1/types?categoryName=Walls']);

    api().clearProjectCache('p-1');
    expect(await ask()).toEqual([
      '/project/p-1/categories',
      '/project/p-1/types?categoryName=Walls',
    ]);

    api().clearAllCache();
    expect(await ask()).toHaveLength(3);
  });

  it('does not store an answer that arrives after its address was cleared', async () => {
    answer = () => undefined;
    const stale = watch(api().getCategories('p1'));
    await flush();
    api().clearProjectCache('p1');
    const fresh = watch(api().getCategories('p1'));
    await flush();
    expect(far.pending).toHaveLength(2);
    // The fresh answer comes first; the late one must not replace it.
    const [old, recent] = far.pending;
    recent.answer(json([{ name: 'New', carbonGFA: 1 }]));
    await flush();
    old.answer(json([{ name: 'Old', carbonGFA: 1 }]));
    await flush();
    expect(stale.values[0][0].name).toBe('Old');
    expect(fresh.values[0][0].name).toBe('New');
    answer = () => json([]);
    expect((await firstValueFrom(api().getCategories('p1')))[0].name).toBe('New');
    expect(far.host.requests).toHaveLength(2);
  });
});

describe('ProductApiService', () => {
  let far: ScriptedFarSide;

  beforeEach(() => {
    far = new ScriptedFarSide();
    far.auto = () => json({ name: 'Brick' });
    TestBed.configureTestingModule({ providers: farSideTestProviders(far) });
    TestBed.inject(AppConfigService).appConfig = TEST_CONFIG;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  it('sends variantIndex only when it is given and not 0, and caches by address', async () => {
    const products = TestBed.inject(ProductApiService);
    for (const variant of [undefined, null, 0, 2, 2, 0]) {
      expect(await firstValueFrom(products.getProduct('pr/1', variant))).toEqual({ name: 'Brick' });
    }
    expect(far.host.requests.map((r) => r.url)).toEqual([
      `${BASE}/product/pr%2F1`,
      `${BASE}/product/pr%2F1?variantIndex=2`,
    ]);
  });

  it('keeps its answers when the breakdown cache is cleared, and toasts a failure', async () => {
    const products = TestBed.inject(ProductApiService);
    await firstValueFrom(products.getProduct('pr1'));
    TestBed.inject(DrilldownService).clearAllCache();
    await firstValueFrom(products.getProduct('pr1'));
    expect(far.host.requests).toHaveLength(1);
    far.auto = () => json({}, 500);
    await expect(firstValueFrom(products.getProduct('pr2'))).rejects.toBeTruthy();
    expect(
      TestBed.inject(ToasterService)
        .toasts()
        .map((t) => t.type),
    ).toEqual(['alert']);
  });
});
