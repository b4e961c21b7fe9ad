import { TestBed } from '@angular/core/testing';
import { LocalStoreService, STORE_KEYS } from './local-store.service';

function fresh(): LocalStoreService {
  TestBed.resetTestingModule();
  TestBed.configureTestingModule({});
  return TestBed.inject(LocalStoreService);
}

describe('LocalStoreService', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['se', 'SE'],
    [' de ', 'DE'],
    ['', null],
    [null, null],
  ])(
    'reads a stored project location %j as %j, also as the signal at creation',
    async (stored, expected) => {
      if (stored !== null) {
        localStorage.setItem(STORE_KEYS.projectLocationIso, stored);
      }
      const store = fresh();
      expect(store.getProjectLocation()).toBe(expected);
      expect(store.projectLocation()).toBe(expected);
    },
  );

  it('publishes project location writes and removals', () => {
    const store = fresh();
    expect(store.projectLocation()).toBeNull();
    store.setProjectLocation('no');
    expect(store.projectLocation()).toBe('NO');
    store.clear(STORE_KEYS.projectLocationIso);
    expect(store.projectLocation()).toBeNull();
    expect(localStorage.getItem(STORE_KEYS.projectLocationIso)).toBeNull();
  });

  it('gives each typed key its default when missing or unreadable', () => {
    const store = fresh();
    const expectDefaults = () => {
      expect(store.getHideAppOnboarding()).toBeNull();
      expect(store.getHideSpaceTour()).toBe(false);
      expect(store.getFamilyDetailViewPanels()).toEqual({
        leftPanelOpen: true,
        rightPanelOpen: true,
      });
      expect(store.getSpacesWithNewFiles()).toEqual([]);
      expect(store.getShowProjectSizeInfoBox()).toBe(true);
      expect(store.getHiddenProjectSyncBanners()).toEqual([]);
      expect(store.getFirstSyncModalShown()).toBe(false);
    };
    expectDefaults();
    for (const key of Object.values(STORE_KEYS)) {
      if (key !== STORE_KEYS.hideAppOnboarding && key !== STORE_KEYS.hideSpaceTour) {
        localStorage.setItem(key, key === STORE_KEYS.spacesWithNewFiles ? '[1,2]' : '{not json');
      }
    }
    localStorage.setItem(STORE_KEYS.hideSpaceTour, '');
    expectDefaults();
  });

  it('round-trips every typed key in its stored format', () => {
    const store = fresh();
    store.setHideAppOnboarding();
    store.setHideSpaceTour();
    store.setFamilyDetailViewPanels({ leftPanelOpen: false, rightPanelOpen: true });
    store.setSpacesWithNewFiles(['lib-1', 'lib-2']);
    store.setShowProjectSizeInfoBox(false);
    store.setFirstSyncModalShown(true);

    expect(store.getHideAppOnboarding()).toBeTruthy();
    expect(store.getHideSpaceTour()).toBe(true);
    expect(store.getFamilyDetailViewPanels()).toEqual({
      leftPanelOpen: false,
      rightPanelOpen: true,
    });
    expect(JSON.parse(localStorage.getItem(STORE_KEYS.familyDetailViewPanels)!)).toEqual({
      leftPanelOpen: false,
      rightPanelOpen: true,
    });
    expect(localStorage.getItem(STORE_KEYS.spacesWithNewFiles)).toBe('["lib-1","lib-2"]');
    expect(localStorage.getItem(STORE_KEYS.showProjectSizeInfoBox)).toBe('false');
    expect(store.getShowProjectSizeInfoBox()).toBe(false);
    expect(localStorage.getItem(STORE_KEYS.firstSyncModalShown)).toBe('true');
    expect(store.getFirstSyncModalShown()).toBe(true);
  });

  it('keeps repeated hidden sync banners and clears every occurrence at once', () => {
    const store = fresh();
    store.hideProjectSyncBanner('p1');
    store.hideProjectSyncBanner('p2');
    store.hideProjectSyncBanner('p1');
    expect(store.getHiddenProjectSyncBanners()).toEqual(['p1', 'p2', 'p1']);
    store.clearHiddenProjectSyncBanner('p1');
    expect(store.getHiddenProjectSyncBanners()).toEqual(['p2']);
  });

  it('clears the whole origin without keys, and only the given keys otherwise', () => {
    const store = fresh();
    localStorage.setItem('someone-elses-key', 'x');
    store.setHideSpaceTour();
    store.setFirstSyncModalShown(true);

    store.clear(STORE_KEYS.hideSpaceTour);
    expect(localStorage.getItem('someone-elses-key')).toBe('x');
    expect(store.getHideSpaceTour()).toBe(false);
    expect(store.getFirstSyncModalShown()).toBe(true);

    store.clear();
    expect(localStorage.length).toBe(0);
  });

  it('keeps working when storage refuses writes', () => {
    const store = fresh();
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store.hideProjectSyncBanner('p1')).not.toThrow();
    setItem.mockRestore();
    expect(store.getHiddenProjectSyncBanners()).toEqual([]);
  });
});
