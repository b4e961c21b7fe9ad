/**
 * The address without its query and fragment. Download and preview addresses
 * carry their authorisation in the query (shared-access signatures), so
 * nothing the program writes to telemetry or the console keeps a query of an
 * address outside the program's own APIs.
 */
export function withoutQuery(url: string): string {
  const cut = url.search(/[?#]/);
  return cut === -1 ? url : url.slice(0, cut);
}

/** A copy of command arguments with the query cut off every http(s) address. */
export function redactArgs(args: Record<string, unknown>): Record<string, unknown> {
  const copy: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    copy[key] =
      typeof value === 'string' && /^https?:\/\//i.test(value) ? withoutQuery(value) : value;
  }
  return copy;
}
