// A bare page for the upload worker and its block client: files are made
// here (so megabytes never cross the test's channel), the real worker
// writes them, and the page hands back the replies and the files' hashes.
import {
  BlobWriteError,
  writeBlob,
} from "../../../web/src/app/areas/libraries/upload/block-client";
import type { UploadWorkerReply } from "../../../web/src/app/areas/libraries/upload/upload-worker.protocol";

interface FileToMake {
  name: string;
  size: number;
  /** The address to write to. */
  url: string;
}

const LARGE = 64 * 1024 * 1024;

/**
 * `size` pseudo-random bytes, a different stream per name. Beyond 64 MiB
 * (benchmarks) the first 4 MiB repeat, so the page holds no more than that.
 */
function makeFile(name: string, size: number): File {
  if (size > LARGE) {
    const chunk = makeFile(name, 4 * 1024 * 1024);
    const parts: Blob[] = Array.from({ length: Math.floor(size / chunk.size) }, () => chunk);
    parts.push(chunk.slice(0, size % chunk.size));
    return new File(parts, name);
  }
  const bytes = new Uint8Array(size);
  let x = 0x9e3779b9;
  for (const c of name) x = Math.imul(x ^ c.charCodeAt(0), 0x85ebca6b);
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return new File([bytes], name, { type: name.endsWith(".pdf") ? "application/pdf" : "" });
}

async function sha256(blob: Blob): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function hashes(wanted: FileToMake[]): Promise<string[]> {
  return Promise.all(wanted.map((s) => sha256(makeFile(s.name, s.size))));
}

function itemsOf(wanted: FileToMake[]): UploadItem[] {
  return wanted.map((s, i) => ({
    libraryId: "lib-1",
    fileId: `file-${i}`,
    file: makeFile(s.name, s.size),
    blobSasUri: s.url,
  }));
}

/** Runs one job in a new worker; resolves to its replies once it ends. */
function runItems(items: UploadItem[], uuid: string): Promise<UploadWorkerReply[]> {
  const worker = new Worker("/worker.js", { type: "module" });
  const replies: UploadWorkerReply[] = [];
  return new Promise((resolve, reject) => {
    worker.onerror = (e) => reject(new Error(`worker error: ${e.message}`));
    worker.onmessage = (e: MessageEvent<UploadWorkerReply>) => {
      replies.push(e.data);
      const status = e.data.payload.status;
      if (status === "completed" || status === "error") {
        worker.terminate();
        resolve(replies);
      }
    };
    worker.postMessage({ items, uuid });
  });
}

const runWorker = (wanted: FileToMake[], uuid: string) => runItems(itemsOf(wanted), uuid);

/**
 * One job timed in the page, from the request to the last reply, with the
 * longest gap between animation frames meanwhile (the page's thread must
 * stay free while the worker writes).
 */
async function benchWorker(wanted: FileToMake[], uuid: string) {
  return benchItems(itemsOf(wanted), uuid);
}

/** `benchWorker` for the file picked in the page's file input, as a member's pick gives it (read from disk). */
async function benchPicked(url: string, uuid: string) {
  const file = document.querySelector<HTMLInputElement>("#pick")?.files?.[0];
  if (!file) throw new Error("no file picked");
  return benchItems([{ libraryId: "lib-1", fileId: "file-0", file, blobSasUri: url }], uuid);
}

async function benchItems(items: UploadItem[], uuid: string) {
  let longest = 0;
  let last = 0;
  let running = true;
  const frame = (now: number): void => {
    if (last) longest = Math.max(longest, now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const started = performance.now();
  const replies = await runItems(items, uuid);
  const ms = performance.now() - started;
  running = false;
  return { status: replies.at(-1)?.payload.status, ms, longestFrameGapMs: longest };
}

/** The block client on its own: the error it ends with, as plain data. */
async function write(
  target: FileToMake,
  options: { timeoutMs?: number; abortAfterMs?: number; retryDelaysMs?: number[] },
) {
  const controller = new AbortController();
  if (options.abortAfterMs !== undefined)
    setTimeout(() => controller.abort(new Error("stopped")), options.abortAfterMs);
  try {
    await writeBlob(target.url, makeFile(target.name, target.size), {
      ...options,
      signal: controller.signal,
    });
    return { ok: true };
  } catch (e) {
    if (e instanceof BlobWriteError) {
      return {
        ok: false,
        name: e.name,
        operation: e.operation,
        status: e.status,
        code: e.code,
        message: e.message,
      };
    }
    return { ok: false, name: "other", message: String((e as Error)?.message ?? e) };
  }
}

const pick = document.createElement("input");
pick.type = "file";
pick.id = "pick";
document.body.append(pick);

Object.assign(window, { runWorker, hashes, write, benchWorker, benchPicked });
document.body.dataset["ready"] = "yes";
