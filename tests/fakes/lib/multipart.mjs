// A strict multipart/form-data reader, for fakes that must see exactly what a
// client built by hand. Anything a careless writer gets wrong is refused
// with a MultipartError instead of being read around:
//
//   - the Content-Type is multipart/form-data with one valid boundary;
//   - the body starts with "--boundary" (no preamble) and ends with
//     "--boundary--", optionally followed by one CRLF (no other epilogue);
//   - every line break in the framing is CRLF, a boundary line carries
//     nothing after the boundary, and there is at least one part;
//   - each part's header lines are "Name: value" (no folding, valid UTF-8),
//     ended by an empty line, with exactly one
//     `Content-Disposition: form-data; name="..."[; filename="..."]`
//     (quoted strings may escape with "\"; "filename*" is not allowed in
//     form data).
//
//   const parts = parseMultipart(body, boundaryOf(req.headers['content-type']));
//   // -> [{ name, filename (or null), headers: ["Name: value", ...], bytes }]

export class MultipartError extends Error {}

const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+/;
// RFC 2046: 1 to 70 of these, not ending in a space.
const BOUNDARY = /^[0-9A-Za-z'()+_,\-./:=? ]{0,69}[0-9A-Za-z'()+_,\-./:=?]$/;
const HEADER_LINE = /^([!#$%&'*+\-.^_`|~0-9A-Za-z]+):[ \t]*(.*?)[ \t]*$/s;
const CRLF = Buffer.from('\r\n');
const HEADERS_END = Buffer.from('\r\n\r\n');

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// The text of `bytes` when they are valid UTF-8, else null.
export function utf8OrNull(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return null;
  }
}

// "; a=b; c="d"" after a media type or disposition type -> Map of lower-case
// names to values. A repeated name, a stray ";" or an unclosed quote throws.
function parseParameters(text, what) {
  const params = new Map();
  let i = 0;
  const skipSpace = () => {
    while (text[i] === ' ' || text[i] === '\t') i++;
  };
  skipSpace();
  while (i < text.length) {
    if (text[i] !== ';') throw new MultipartError(`${what}: expected ";" at "${text.slice(i)}"`);
    i++;
    skipSpace();
    const name = TOKEN.exec(text.slice(i))?.[0];
    if (!name) throw new MultipartError(`${what}: a parameter without a name`);
    i += name.length;
    if (text[i] !== '=') throw new MultipartError(`${what}: parameter "${name}" has no "="`);
    i++;
    let value = '';
    if (text[i] === '"') {
      for (i++; ; ) {
        if (i >= text.length) throw new MultipartError(`${what}: parameter "${name}" has an unclosed quote`);
        const c = text[i++];
        if (c === '"') break;
        if (c === '\\') {
          if (i >= text.length) throw new MultipartError(`${what}: parameter "${name}" has an unclosed quote`);
          value += text[i++];
        } else {
          value += c;
        }
      }
    } else {
      value = TOKEN.exec(text.slice(i))?.[0];
      if (!value) throw new MultipartError(`${what}: parameter "${name}" has no value`);
      i += value.length;
    }
    const key = name.toLowerCase();
    if (params.has(key)) throw new MultipartError(`${what}: parameter "${key}" is given twice`);
    params.set(key, value);
    skipSpace();
  }
  return params;
}

// "type; params" -> [lower-case type, params]
function splitTyped(value, what) {
  const semi = value.indexOf(';');
  const type = (semi < 0 ? value : value.slice(0, semi)).trim().toLowerCase();
  return [type, parseParameters(semi < 0 ? '' : value.slice(semi), what)];
}

// The boundary of a multipart/form-data Content-Type.
export function boundaryOf(contentType) {
  if (typeof contentType !== 'string') throw new MultipartError('no Content-Type');
  const [type, params] = splitTyped(contentType, 'Content-Type');
  if (type !== 'multipart/form-data') throw new MultipartError(`the Content-Type is "${type}", not multipart/form-data`);
  const boundary = params.get('boundary');
  if (boundary === undefined) throw new MultipartError('the Content-Type has no boundary');
  if (!BOUNDARY.test(boundary)) throw new MultipartError(`"${boundary}" is not a valid boundary`);
  return boundary;
}

function readPartHeaders(block) {
  const text = utf8OrNull(block);
  if (text === null) throw new MultipartError('a part header is not valid UTF-8');
  const headers = text === '' ? [] : text.split('\r\n');
  let disposition = null;
  for (const line of headers) {
    if (line.includes('\r') || line.includes('\n')) throw new MultipartError('a part header has a bare CR or LF');
    const m = HEADER_LINE.exec(line);
    if (!m) throw new MultipartError(`"${line}" is not a header line`);
    if (m[1].toLowerCase() !== 'content-disposition') continue;
    if (disposition !== null) throw new MultipartError('a part has two Content-Disposition headers');
    disposition = m[2];
  }
  if (disposition === null) throw new MultipartError('a part has no Content-Disposition');
  const [type, params] = splitTyped(disposition, 'Content-Disposition');
  if (type !== 'form-data') throw new MultipartError(`a part's disposition is "${type}", not form-data`);
  if (params.has('filename*')) throw new MultipartError('"filename*" is not allowed in form data');
  const name = params.get('name');
  if (!name) throw new MultipartError('a part has no name');
  return { name, filename: params.get('filename') ?? null, headers };
}

export function parseMultipart(body, boundary) {
  const dashBoundary = Buffer.from(`--${boundary}`, 'latin1');
  const delimiter = Buffer.concat([CRLF, dashBoundary]);
  if (!body.subarray(0, dashBoundary.length).equals(dashBoundary)) {
    throw new MultipartError('the body does not start with the boundary');
  }
  const parts = [];
  let pos = dashBoundary.length;
  for (;;) {
    // Right after a boundary: "--" closes the body, CRLF opens a part.
    if (body[pos] === 0x2d && body[pos + 1] === 0x2d) {
      const rest = body.subarray(pos + 2);
      if (rest.length > 0 && !rest.equals(CRLF)) throw new MultipartError('bytes follow the closing boundary');
      if (parts.length === 0) throw new MultipartError('the body has no parts');
      return parts;
    }
    if (body[pos] !== 0x0d || body[pos + 1] !== 0x0a) throw new MultipartError('a boundary line does not end in CRLF');
    pos += 2;

    const next = body.indexOf(delimiter, pos);
    // A part without headers starts with the empty line at once.
    const headersEnd = body[pos] === 0x0d && body[pos + 1] === 0x0a ? pos - 2 : body.indexOf(HEADERS_END, pos);
    const start = headersEnd + HEADERS_END.length;
    if (headersEnd < 0 || (next >= 0 && next < start)) {
      throw new MultipartError("a part's headers are not ended by an empty line");
    }
    const part = readPartHeaders(body.subarray(pos, Math.max(pos, headersEnd)));
    if (next < 0) throw new MultipartError('a part is not closed by a boundary');
    parts.push({ ...part, bytes: body.subarray(start, next) });
    pos = next + delimiter.length;
  }
}
