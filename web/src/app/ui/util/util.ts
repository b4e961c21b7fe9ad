/** Scrolls `element` back to its top; nothing happens without an element. */
export function scrollTop(
  element: Element | null | undefined,
  behavior: ScrollBehavior = 'smooth',
): void {
  element?.scrollTo({ top: 0, behavior });
}

/**
 * Whether two objects hold the same keys with identical (`===`) values. One
 * level deep only: nested objects are equal when they are the same object.
 */
export function isObjectEqual(a: object | null | undefined, b: object | null | undefined): boolean {
  if (a === b) {
    return true;
  }
  if (a == null || b == null) {
    return false;
  }
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) {
    return false;
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  return keysA.every((key) => Object.hasOwn(right, key) && left[key] === right[key]);
}

/**
 * The file name of a Windows or POSIX path: the part after the last "\",
 * else after the last "/", else the whole text.
 */
export function getFileNameFromPath(path: string): string {
  const backslash = path.lastIndexOf('\\');
  if (backslash >= 0) {
    return path.slice(backslash + 1);
  }
  return path.slice(path.lastIndexOf('/') + 1);
}

/**
 * Resolves in a task after the page has drawn what it holds now: after the
 * next frame and the start of the one after it (WebKit begins that frame only
 * once the compositor has taken the first). Work that freezes the page for a
 * while (a 3D viewer's start) waits for it, so what it belongs to shows
 * first. Without frames (no engine to draw) it resolves in the next task.
 */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });
}
