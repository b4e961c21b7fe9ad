import JSZip from 'jszip';
import { Group, LoadingManager, Material, Mesh, Object3D, Texture } from 'three';
import { MTLLoader } from 'three/examples/jsm/loaders/MTLLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';

type ZipEntry = JSZip.JSZipObject;

const MiB = 1024 * 1024;

/**
 * Entries an archive may hold. A model is an OBJ, its material file and its
 * pictures, a few dozen entries; thousands leave room for folders and files
 * the preview does not use. Counted before JSZip reads the archive, since it
 * builds objects for every entry: the 8 MiB the HTTP channel fetches at most
 * can name some 180,000 empty ones.
 */
export const MAX_ZIP_ENTRIES = 4096;

/**
 * Bytes the archive's files may inflate to, together. The 8 MiB the HTTP
 * channel fetches at most hold about 50 MiB of OBJ text (it deflates four to
 * six times), and pictures hardly shrink; a quarter GiB is five times that
 * and still a size the page holds while it parses, where a zip bomb of the
 * same 8 MiB reaches gigabytes.
 */
export const MAX_ZIP_INFLATED_BYTES = 256 * MiB;

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  bmp: 'image/bmp',
  webp: 'image/webp',
};

/**
 * Where a texture that is not in the archive points: an image that fails at
 * once. Textures come only from the archive, never from the network or the
 * application's own files, whatever address the material file names.
 */
const NOT_IN_ARCHIVE = 'data:,';

function normalize(path: string): string {
  return path
    .replace(/\\/g, '/')
    .replace(/\/{2,}/g, '/')
    .replace(/^(\.\/)+/, '')
    .toLowerCase();
}

function folderOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/') + 1);
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function extensionOf(path: string): string {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
}

/**
 * The archive's files by path and, for exports that flatten folders or write
 * absolute Windows paths into the material file, by bare name.
 */
class Archive {
  private readonly byPath = new Map<string, ZipEntry>();
  private readonly byName = new Map<string, ZipEntry>();

  constructor(readonly entries: ZipEntry[]) {
    for (const entry of entries) {
      const path = normalize(entry.name);
      this.byPath.set(path, entry);
      if (!this.byName.has(nameOf(path))) {
        this.byName.set(nameOf(path), entry);
      }
    }
  }

  find(reference: string, folder: string): ZipEntry | undefined {
    const ref = normalize(reference.trim());
    return this.byPath.get(folder + ref) ?? this.byPath.get(ref) ?? this.byName.get(nameOf(ref));
  }
}

/** The material file the OBJ names (`mtllib`), else any in the archive. */
function materialEntry(archive: Archive, objText: string, folder: string): ZipEntry | undefined {
  for (const [, names] of objText.matchAll(/^[ \t]*mtllib[ \t]+(.+?)[ \t]*$/gm)) {
    // One name with spaces, or several names separated by them.
    for (const name of [names, ...names.split(/\s+/)]) {
      const entry = archive.find(name, folder);
      if (entry) {
        return entry;
      }
    }
  }
  return archive.entries.find((e) => extensionOf(e.name) === 'mtl');
}

function texturesOf(material: Material): [string, Texture][] {
  return Object.entries(material).filter(
    (entry): entry is [string, Texture] => (entry[1] as Texture | null)?.isTexture === true,
  );
}

function materialsOf(object: Object3D): Material[] {
  const materials: Material[] = [];
  object.traverse((child) => {
    const material = (child as Mesh).material;
    if (material) {
      materials.push(...(Array.isArray(material) ? material : [material]));
    }
  });
  return materials;
}

/**
 * A texture whose picture did not load would sample as black; the surface
 * keeps its material colour instead.
 */
function dropFailedTextures(object: Object3D): void {
  for (const material of materialsOf(object)) {
    for (const [key, texture] of texturesOf(material)) {
      const image = texture.image as HTMLImageElement | undefined;
      if (!image || (image instanceof HTMLImageElement && image.naturalWidth === 0)) {
        texture.dispose();
        (material as unknown as Record<string, unknown>)[key] = null;
        material.needsUpdate = true;
      }
    }
  }
}

/**
 * How many central-directory records JSZip can find in `bytes`, at most:
 * each starts with this signature, wherever the directory is said to be.
 */
function directoryRecordsAtMost(bytes: Uint8Array): number {
  let records = 0;
  for (let i = bytes.indexOf(0x50); i >= 0; i = bytes.indexOf(0x50, i + 1)) {
    if (bytes[i + 1] === 0x4b && bytes[i + 2] === 0x01 && bytes[i + 3] === 0x02) {
      records++;
    }
  }
  return records;
}

/** JSZip's stream of an entry's inflated bytes, which it leaves out of its type declarations. */
interface InflatingStream {
  on(event: 'data', listener: (chunk: Uint8Array) => void): InflatingStream;
  on(event: 'error', listener: (error: Error) => void): InflatingStream;
  on(event: 'end', listener: () => void): InflatingStream;
  pause(): InflatingStream;
  resume(): InflatingStream;
}

interface LoadedEntry {
  internalStream(type: 'uint8array'): InflatingStream;
  /** What JSZip read from the central directory (private to it). */
  _data?: { uncompressedSize?: unknown };
}

/** The size the central directory states for `entry`, when JSZip kept it. */
function statedSize(entry: ZipEntry): number | null {
  const size = (entry as unknown as LoadedEntry)._data?.uncompressedSize;
  return typeof size === 'number' && Number.isFinite(size) && size >= 0 ? size : null;
}

/**
 * Inflates the archive's entries within MAX_ZIP_INFLATED_BYTES. An archive
 * whose directory states more is refused before anything is inflated, and an
 * entry is stopped as soon as it inflates past the size it states (JSZip
 * notices a false size only once it has inflated all of it).
 */
class Inflater {
  private left = MAX_ZIP_INFLATED_BYTES;

  constructor(files: ZipEntry[]) {
    const stated = files.reduce((sum, entry) => sum + (statedSize(entry) ?? 0), 0);
    if (stated > MAX_ZIP_INFLATED_BYTES) {
      throw new Error(
        `The model archive states ${stated} bytes inflated, more than ${MAX_ZIP_INFLATED_BYTES}`,
      );
    }
  }

  async text(entry: ZipEntry): Promise<string> {
    return new TextDecoder().decode(await this.bytes(entry));
  }

  async bytes(entry: ZipEntry): Promise<Uint8Array<ArrayBuffer>> {
    const stated = statedSize(entry);
    const limit = Math.min(stated ?? Infinity, this.left);
    const chunks: Uint8Array[] = [];
    let size = 0;
    await new Promise<void>((resolve, reject) => {
      let stopped = false;
      const stream = (entry as unknown as LoadedEntry).internalStream('uint8array');
      stream
        .on('data', (chunk) => {
          if (stopped) return;
          size += chunk.length;
          if (size > limit) {
            stopped = true;
            chunks.length = 0;
            stream.pause();
            reject(
              new Error(
                limit === stated
                  ? `The model archive's ${entry.name} inflates past the ${stated} bytes it states`
                  : `The model archive inflates to more than ${MAX_ZIP_INFLATED_BYTES} bytes`,
              ),
            );
            return;
          }
          chunks.push(chunk);
        })
        .on('error', reject)
        .on('end', resolve)
        .resume();
    });
    this.left -= size;
    const whole = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      whole.set(chunk, at);
      at += chunk.length;
    }
    return whole;
  }
}

/**
 * Reads a zipped OBJ model: the first OBJ in the archive, its material file
 * (when there is one) and the pictures the materials use. Resolves once the
 * pictures are decoded, so that the first frame shows the finished model.
 * An archive of more than MAX_ZIP_ENTRIES entries, or whose files inflate
 * to more than MAX_ZIP_INFLATED_BYTES, is refused.
 */
export async function readZipModel(file: Blob): Promise<Group> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (directoryRecordsAtMost(bytes) > MAX_ZIP_ENTRIES) {
    throw new Error(`The model archive has more than ${MAX_ZIP_ENTRIES} entries`);
  }
  const zip = await JSZip.loadAsync(bytes);
  const files = Object.values(zip.files).filter((e) => !e.dir);
  const inflater = new Inflater(files);
  const archive = new Archive(files.filter((e) => !e.name.startsWith('__MACOSX/')));
  const objEntry = archive.entries.find((e) => extensionOf(e.name) === 'obj');
  if (!objEntry) {
    throw new Error('The model archive holds no OBJ file');
  }
  const objText = await inflater.text(objEntry);
  const objLoader = new OBJLoader();

  const mtlEntry = materialEntry(archive, objText, folderOf(normalize(objEntry.name)));
  if (!mtlEntry) {
    return objLoader.parse(objText);
  }

  const urls = new Map<ZipEntry, string>();
  try {
    for (const entry of archive.entries) {
      const type = IMAGE_TYPES[extensionOf(entry.name)];
      if (type) {
        const bytes = await inflater.bytes(entry);
        urls.set(entry, URL.createObjectURL(new Blob([bytes], { type })));
      }
    }
    const mtlFolder = folderOf(normalize(mtlEntry.name));
    let loading = false;
    let allLoaded!: () => void;
    const loaded = new Promise<void>((resolve) => (allLoaded = resolve));
    const manager = new LoadingManager(allLoaded);
    manager.onStart = () => (loading = true);
    manager.onError = (url) => console.warn('A texture of the 3D model could not be read:', url);
    manager.setURLModifier((url) => {
      const entry = archive.find(url, mtlFolder);
      return (entry && urls.get(entry)) ?? NOT_IN_ARCHIVE;
    });

    const materials = new MTLLoader(manager).parse(await inflater.text(mtlEntry), '');
    materials.preload();
    objLoader.setMaterials(materials);
    const model = objLoader.parse(objText);
    if (loading) {
      await loaded;
    }
    dropFailedTextures(model);
    return model;
  } finally {
    for (const url of urls.values()) {
      URL.revokeObjectURL(url);
    }
  }
}

/** Frees the GPU side of every geometry, material and texture below `object`. */
export function disposeObject(object: Object3D): void {
  object.traverse((child) => (child as Mesh).geometry?.dispose());
  for (const material of materialsOf(object)) {
    for (const [, texture] of texturesOf(material)) {
      texture.dispose();
    }
    material.dispose();
  }
}
