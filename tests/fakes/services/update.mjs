// The update manifest on the maker's file storage and the packages it points
// to. With nothing published the manifest answers 204 (no update), which is
// what the updater treats as "up to date".
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BadRequest, sendBytes, sendEmpty, sendJson } from '../lib/http.mjs';

const PLATFORM = 'linux-x86_64';
const SECRET_KEY = fileURLToPath(new URL('../fixtures/update/local.key', import.meta.url));
const VERSION_CHARS = /^[0-9A-Za-z.+-]+$/;

function runMinisign(args) {
  return new Promise((resolve, reject) => {
    // stdin is closed: the fixture key has no password, and a prompt must
    // fail rather than wait.
    const child = spawn('minisign', args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: 15000 });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      if (code === 0) resolve();
      else reject(new Error(`minisign ${args.join(' ')} failed (${signal ?? `exit ${code}`}): ${output.trim()}`));
    });
  });
}

// Signs `bytes` as file `name`; returns the text of the .minisig file.
async function sign(name, bytes, trustedComment) {
  const dir = await mkdtemp(join(tmpdir(), 'vd-fake-update-'));
  try {
    const file = join(dir, name);
    await writeFile(file, bytes);
    const args = ['-S', '-s', SECRET_KEY, '-m', file];
    if (trustedComment !== undefined) args.push('-t', trustedComment);
    await runMinisign(args);
    return await readFile(`${file}.minisig`, 'utf8');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

export function register(router, ctx) {
  let answer = null; // null: 204; otherwise { status, contentType, body }
  const packages = new Map(); // file name -> bytes
  ctx.onReset(() => {
    answer = null;
    packages.clear();
  });

  router.get('/bundles/releases.json', (req, res) => {
    if (!answer) return sendEmpty(res, 204);
    sendBytes(res, answer.status, answer.body, answer.contentType);
  });

  router.get('/bundles/:file', (req, res, call) => {
    const bytes = packages.get(call.params.file);
    if (!bytes) return sendJson(res, 404, { error: 'not found' });
    sendBytes(res, 200, bytes, 'application/octet-stream');
  });

  // {"version", "notes"?, "content"?, "trusted_comment"?}: build, sign and publish.
  // The signed trusted comment names the version, as our releases do
  // ("timestamp:<s> file:<name> version <v>"); a given "trusted_comment"
  // replaces it verbatim, e.g. to sign an old version's package.
  router.post('/__control/update/publish', async (req, res, call) => {
    const { version, notes, content, trusted_comment: trustedComment } = call.json() ?? {};
    if (typeof version !== 'string' || !VERSION_CHARS.test(version)) throw new BadRequest('"version" must be a version text such as "0.9.0"');
    for (const [k, v] of [['notes', notes], ['content', content], ['trusted_comment', trustedComment]]) {
      if (v !== undefined && typeof v !== 'string') throw new BadRequest(`"${k}" must be a string`);
    }
    if (trustedComment?.includes('\n')) throw new BadRequest('"trusted_comment" must be one line');

    const file = `design-app_${version}_amd64.AppImage.tar.gz`;
    const bytes = Buffer.from(content ?? `Vandrel Design App ${version} update package\n`, 'utf8');
    const comment = trustedComment ?? `timestamp:${Math.floor(Date.now() / 1000)} file:${file} version ${version}`;
    const minisig = await sign(file, bytes, comment);
    packages.set(file, bytes);

    const manifest = {
      version,
      notes: notes ?? `Vandrel Design App ${version}`,
      pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
      platforms: {
        [PLATFORM]: {
          url: `${ctx.baseUrl()}/bundles/${encodeURIComponent(file)}`,
          signature: Buffer.from(minisig, 'utf8').toString('base64'),
        },
      },
    };
    answer = { status: 200, contentType: 'application/json', body: Buffer.from(JSON.stringify(manifest, null, 2)) };
    sendJson(res, 200, { manifest, file });
  });

  // Raw body answered verbatim (malformed manifests); ?status=N, default 200;
  // the request's Content-Type is the answer's.
  router.post('/__control/update/manifest', (req, res, call) => {
    const status = Number(call.query.get('status') ?? 200);
    if (!Number.isInteger(status) || status < 100 || status > 599) throw new BadRequest('"status" must be an integer from 100 to 599');
    answer = { status, contentType: req.headers['content-type'] ?? 'application/json', body: call.body };
    sendJson(res, 200, { ok: true });
  });

  router.post('/__control/update/clear', (req, res) => {
    answer = null;
    sendJson(res, 200, { ok: true });
  });
}
