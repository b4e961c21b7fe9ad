import { Injectable, signal } from '@angular/core';

/** The keys the app keeps in the webview's local storage. */
export const STORE_KEYS = {
  projectLocationIso: 'project-location-iso',
  hideAppOnboarding: 'hide-app-onboarding',
  hideSpaceTour: 'hide-space-tour',
  familyDetailViewPanels: 'family-detail-view-panels',
  spacesWithNewFiles: 'spaces-with-new-files',
  showProjectSizeInfoBox: 'show-project-size-info-box',
  hiddenProjectSyncBanners: 'hidden-project-sync-banners',
  firstSyncModalShown: 'first-sync-modal-shown',
} as const;

/** Written for "don't show again" choices; any non-empty text counts as set. */
export const HIDE_MARKER = 'true';

export interface FamilyDetailViewPanels {
  leftPanelOpen: boolean;
  rightPanelOpen: boolean;
}

function parseJson(text: string | null): unknown {
  if (text === null) {
    return undefined;
  }
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

/**
 * The page's persisted view state in local storage. Every reader tolerates a
 * missing, hand-edited or foreign value by falling back to its default, and
 * storage that is unavailable or full only costs the remembered state.
 */
@Injectable({ providedIn: 'root' })
export class LocalStoreService {
  private readonly _projectLocation = signal<string | null>(this.getProjectLocation());

  /** The stored project location (upper-case ISO code), or null; read once, then follows writes. */
  readonly projectLocation = this._projectLocation.asReadonly();

  get(key: string): string | null {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }
  set(key: string, value: string): void {
    try {
      localStorage.setItem(key, value);
    } catch {
      // Storage unavailable or full: the view state is not essential.
    }
  }
  remove(key: string): void {
    try {
      localStorage.removeItem(key);
    } catch {
      // as above
    }
  }

  /** Without keys clears all of the origin's local storage; otherwise removes each key given. */
  clear(...keys: string[]): void {
    if (keys.length === 0) {
      try {
        localStorage.clear();
      } catch {
        // as above
      }
    } else {
      keys.forEach((key) => this.remove(key));
    }
    if (keys.length === 0 || keys.includes(STORE_KEYS.projectLocationIso)) {
      this._projectLocation.set(this.getProjectLocation());
    }
  }

  // ---- project-location-iso ------------------------------------------------

  getProjectLocation(): string | null {
    const value = this.get(STORE_KEYS.projectLocationIso)?.trim();
    return value ? value.toUpperCase() : null;
  }

  /** Stores the code in upper case; null or empty removes it. */
  setProjectLocation(iso: string | null): void {
    const value = iso?.trim().toUpperCase();
    if (value) {
      this.set(STORE_KEYS.projectLocationIso, value);
    } else {
      this.remove(STORE_KEYS.projectLocationIso);
    }
    this._projectLocation.set(this.getProjectLocation());
  }

  // ---- hide-app-onboarding ---------------------------------------------------

  /** The raw marker; callers treat any non-null value as "hidden". */
  getHideAppOnboarding(): string | null {
    return this.get(STORE_KEYS.hideAppOnboarding);
  }

  setHideAppOnboarding(): void {
    this.set(STORE_KEYS.hideAppOnboarding, HIDE_MARKER);
  }

  // ---- hide-space-tour -------------------------------------------------------

  getHideSpaceTour(): boolean {
    return !!this.get(STORE_KEYS.hideSpaceTour);
  }

  setHideSpaceTour(): void {
    this.set(STORE_KEYS.hideSpaceTour, HIDE_MARKER);
  }

  // ---- family-detail-view-panels ---------------------------------------------

  getFamilyDetailViewPanels(): FamilyDetailViewPanels {
    const value = parseJson(
      this.get(STORE_KEYS.familyDetailViewPanels),
    ) as Partial<FamilyDetailViewPanels> | null;
    const flag = (v: unknown) => (typeof v === 'boolean' ? v : true);
    return {
      leftPanelOpen: flag(value?.leftPanelOpen),
      rightPanelOpen: flag(value?.rightPanelOpen),
    };
  }

  setFamilyDetailViewPanels(panels: FamilyDetailViewPanels): void {
    this.set(
      STORE_KEYS.familyDetailViewPanels,
      JSON.stringify({
        leftPanelOpen: panels.leftPanelOpen,
        rightPanelOpen: panels.rightPanelOpen,
      }),
    );
  }

  // ---- spaces-with-new-files -------------------------------------------------

  getSpacesWithNewFiles(): string[] {
    const value = parseJson(this.get(STORE_KEYS.spacesWithNewFiles));
    return isStringArray(value) ? value : [];
  }

  setSpacesWithNewFiles(libraryIds: string[]): void {
    this.set(STORE_KEYS.spacesWithNewFiles, JSON.stringify(libraryIds));
  }

  // ---- show-project-size-info-box --------------------------------------------

  getShowProjectSizeInfoBox(): boolean {
    const value = parseJson(this.get(STORE_KEYS.showProjectSizeInfoBox));
    return typeof value === 'boolean' ? value : true;
  }

  setShowProjectSizeInfoBox(show: boolean): void {
    this.set(STORE_KEYS.showProjectSizeInfoBox, JSON.stringify(show));
  }

  // ---- hidden-project-sync-banners -------------------------------------------

  getHiddenProjectSyncBanners(): string[] {
    const value = parseJson(this.get(STORE_KEYS.hiddenProjectSyncBanners));
    return isStringArray(value) ? value : [];
  }

  /** Appends the id (repeats are kept; clearing removes them all). */
  hideProjectSyncBanner(projectId: string): void {
    this.set(
      STORE_KEYS.hiddenProjectSyncBanners,
      JSON.stringify([...this.getHiddenProjectSyncBanners(), projectId]),
    );
  }

  /** Removes every occurrence of the id. */
  clearHiddenProjectSyncBanner(projectId: string): void {
    const rest = this.getHiddenProjectSyncBanners().filter((id) => id !== projectId);
    this.set(STORE_KEYS.hiddenProjectSyncBanners, JSON.stringify(rest));
  }

  // ---- first-sync-modal-shown ------------------------------------------------

  getFirstSyncModalShown(): boolean {
    const value = parseJson(this.get(STORE_KEYS.firstSyncModalShown));
    return typeof value === 'boolean' ? value : false;
  }

  setFirstSyncModalShown(shown: boolean): void {
    this.set(STORE_KEYS.firstSyncModalShown, JSON.stringify(shown));
  }
}
