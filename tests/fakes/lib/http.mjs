// Small request/response helpers shared by the service modules.
import { brotliDecompressSync, gunzipSync, inflateSync } from 'node:zlib';

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Undoes the request's Content-Encoding (a comma-separated list, applied in
// order by the sender, so undone from the end). Throws on an unknown coding or
// bytes that do not decode. Routes that store bodies as sent (blob storage
// keeps Content-Encoding as a property) simply do not call this.
export function decodeContent(contentEncoding, body) {
  if (!contentEncoding) return body;
  const codings = contentEncoding.split(',').map((c) => c.trim().toLowerCase()).filter(Boolean);
  let out = body;
  for (const coding of codings.reverse()) {
    if (coding === 'gzip' || coding === 'x-gzip') out = gunzipSync(out);
    else if (coding === 'deflate') out = inflateSync(out);
    else if (coding === 'br') out = brotliDecompressSync(out);
    else if (coding !== 'identity') throw new Error(`unsupported content encoding "${coding}"`);
  }
  return out;
}

export function sendBytes(res, status, bytes, contentType = 'application/octet-stream', headers = {}) {
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length, ...headers });
  res.end(bytes);
}

export function sendJson(res, status, value, headers = {}) {
  sendBytes(res, status, Buffer.from(JSON.stringify(value)), 'application/json; charset=utf-8', headers);
}

export function sendText(res, status, text, contentType = 'text/plain; charset=utf-8', headers = {}) {
  sendBytes(res, status, Buffer.from(text, 'utf8'), contentType, headers);
}

export function sendEmpty(res, status, headers = {}) {
  // 204 and 304 must carry no Content-Length body framing at all.
  if (status === 204 || status === 304) res.writeHead(status, headers);
  else res.writeHead(status, { 'Content-Length': 0, ...headers });
  res.end();
}

// A 400 for a request whose body was expected to be JSON and was not.
export class BadRequest extends Error {}

export function parseJson(buffer) {
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch (e) {
    throw new BadRequest(`invalid JSON body: ${e.message}`);
  }
}
