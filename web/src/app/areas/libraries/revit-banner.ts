/** Which start banner a category page shows. */
export type BannerState = 'connected' | 'revit-loading' | 'no-revit';

export function bannerState(hasCurrentInstance: boolean, revitStarting: boolean): BannerState {
  if (hasCurrentInstance) return 'connected';
  return revitStarting ? 'revit-loading' : 'no-revit';
}

/** Translation keys of each banner's title and text. */
export function bannerTexts(state: BannerState): { title: string; body: string } {
  return {
    title: `library.categories.banner.${state}.title`,
    body: `library.categories.banner.${state}.body`,
  };
}

/** The status line under the banner. */
export function revitStatus(connected: boolean): { color: string; label: string } {
  return connected
    ? { color: '#1FC16B', label: 'revit-connected' }
    : { color: '#DF1C41', label: 'revit-not-connected' };
}

/** The Revit version the start button launches: the highest installed, or null for none. */
export function versionToLaunch(installed: readonly number[]): number | null {
  return installed.length === 0 ? null : Math.max(...installed);
}

/** The start banner shows on "All" while fewer than two files were uploaded lately. */
export function showsStartBanner(category: string | null, recentUploads: number): boolean {
  return category === null && recentUploads < 2;
}
