// Method + path routing for the fake services.
//
// Patterns are matched segment by segment:
//   "/bundles/releases.json"   literal path
//   "/bundles/:file"           ":name" takes one segment (percent-decoded) into params.name
//   "/blobs/*"                 a trailing "*" takes the rest of the path into params["*"]
// Routes are tried in the order they were added, so register a literal path
// before a pattern that would also match it. A GET route also answers HEAD
// (node leaves the body out of HEAD answers by itself).
//
// Options (last argument): { stream: true } hands the handler the request
// body as a stream instead of reading it into memory first (see app.mjs).

function compile(pattern) {
  if (!pattern.startsWith('/')) throw new Error(`route pattern must start with "/": ${pattern}`);
  const segments = pattern.split('/').slice(1);
  const rest = segments.at(-1) === '*';
  if (rest) segments.pop();
  if (segments.includes('*')) throw new Error(`"*" may only end a route pattern: ${pattern}`);
  return { segments, rest };
}

function matchPath(compiled, pathname) {
  const parts = pathname.split('/').slice(1);
  const { segments, rest } = compiled;
  if (rest ? parts.length < segments.length : parts.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < segments.length; i++) {
    const want = segments[i];
    if (want.startsWith(':')) {
      if (parts[i] === '') return null;
      let value;
      try {
        value = decodeURIComponent(parts[i]);
      } catch {
        return null;
      }
      params[want.slice(1)] = value;
    } else if (want !== parts[i]) {
      return null;
    }
  }
  if (rest) params['*'] = parts.slice(segments.length).join('/');
  return params;
}

export class Router {
  #routes = [];

  route(method, pattern, handler, { stream = false } = {}) {
    this.#routes.push({ method: method.toUpperCase(), compiled: compile(pattern), handler, stream });
    return this;
  }

  get(pattern, handler, options) { return this.route('GET', pattern, handler, options); }
  post(pattern, handler, options) { return this.route('POST', pattern, handler, options); }
  put(pattern, handler, options) { return this.route('PUT', pattern, handler, options); }
  patch(pattern, handler, options) { return this.route('PATCH', pattern, handler, options); }
  delete(pattern, handler, options) { return this.route('DELETE', pattern, handler, options); }
  options(pattern, handler, options) { return this.route('OPTIONS', pattern, handler, options); }

  // -> { handler, params, stream } or null
  match(method, pathname) {
    const m = method.toUpperCase();
    for (const r of this.#routes) {
      if (r.method !== m && !(m === 'HEAD' && r.method === 'GET')) continue;
      const params = matchPath(r.compiled, pathname);
      if (params) return { handler: r.handler, params, stream: r.stream };
    }
    return null;
  }
}
