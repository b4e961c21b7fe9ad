export const PATHS: { source: string; src: string; alwaysList: string; output: string };
export function usedIcons(srcDir: string, listFile: string): string[];
export function subsetCss(
  css: string,
  names: string[],
): { css: string; kept: string[]; unknown: string[] };
export function buildIconCss(web: string): { css: string; kept: string[]; unknown: string[] };
