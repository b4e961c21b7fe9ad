/**
 * The address a parameter value links to: only a value that parses as an
 * http: or https: address (so "httpx:..." or "javascript:..." stay text).
 */
export function parameterLink(value: string | null | undefined): string | null {
  const text = value?.trim() ?? '';
  if (!/^https?:/i.test(text)) return null;
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== ''
      ? url.href
      : null;
  } catch {
    return null;
  }
}
