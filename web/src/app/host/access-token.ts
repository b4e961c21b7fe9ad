/** The access token as `login` and `get_token` hand it out (JSON text). */
export interface AccessToken {
  access_token: string;
  /** Milliseconds since the Unix epoch. */
  expiration_time: number;
}

/**
 * Parses the token text of `login` / `get_token`. Anything that is not an
 * object with a non-empty `access_token` text and a numeric
 * `expiration_time` (the JSON literal null included) is no token at all:
 * holding such a value would count as signed in while there is nothing to
 * send.
 */
export function parseAccessToken(text: unknown): AccessToken | null {
  if (typeof text !== 'string') {
    return null;
  }
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof raw !== 'object' || raw === null) {
    return null;
  }
  const { access_token, expiration_time } = raw as Record<string, unknown>;
  if (typeof access_token !== 'string' || access_token === '') {
    return null;
  }
  if (typeof expiration_time !== 'number' || !Number.isFinite(expiration_time)) {
    return null;
  }
  return { access_token, expiration_time };
}
