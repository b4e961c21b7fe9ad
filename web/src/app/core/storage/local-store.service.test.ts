import { TestBed } from '@angular/core/testing';
import { LocalStoreService } from './local-store.service';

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
        localStorage.setItem('project-location-iso', stored);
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
    store.clear('project-location-iso');
    expect(store.projectLocation()).toBeNull();
    expect(localStorage.getItem('project-location-iso')).toBeNull();
  });

  it('keeps its view state under the eight agreed key names', () => {
    const store = fresh();
    store.setProjectLocation('se');
    store.setHideAppOnboarding();
    store.setHideSpaceTour();
    store.setFamilyDetailViewPanels({ leftPanelOpen: true, rightPanelOpen: false });
    store.setSpacesWithNewFiles(['lib-1']);
    store.setShowProjectSizeInfoBox(false);
    store.hideProjectSyncBanner('p1');
    store.setFirstSyncModalShown(true);

    const keys = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i));
    expect(keys.sort()).toEqual([
      'family-detail-view-panels',
      'first-sync-modal-shown',
      'hidden-project-sync-banners',
      'hide-app-onboarding',
      'hide-space-tour',
      'project-location-iso',
      'show-project-size-info-box',
      'spaces-with-new-files',
    ]);
    expect(localStorage.getItem('project-location-iso')).toBe('SE');
    expect(localStorage.getItem('hidden-project-sync-banners')).toBe('["p1"]');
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
    for (const key of [
      'family-detail-view-panels',
      'show-project-size-info-box',
      'hidden-project-sync-banners',
      'first-sync-modal-shown',
    ]) {
      localStorage.setItem(key, '{not json');
    }
    localStorage.setItem('spaces-with-new-files', '[1,2]');
    localStorage.setItem('hide-space-tour', '');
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
    expect(JSON.parse(localStorage.getItem('family-detail-view-panels')!)).toEqual({
      leftPanelOpen: false,
      rightPanelOpen: true,
    });
    expect(localStorage.getItem('spaces-with-new-files')).toBe('["lib-1","lib-2"]');
    expect(localStorage.getItem('show-project-size-info-box')).toBe('false');
    expect(store.getShowProjectSizeInfoBox()).toBe(false);
    expect(localStorage.getItem('first-sync-modal-shown')).toBe('true');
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

    store.clear('hide-space-tour');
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
