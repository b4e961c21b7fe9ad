import JSZip from 'jszip';
import { Group, LoadingManager, Material, Mesh, Object3D, Texture } from 'three';
import { MTLLoader } from 'three/examples/jsm/loaders/MTLLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';

type ZipEntry = JSZip.JSZipObject;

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
 * Reads a zipped OBJ model: the first OBJ in the archive, its material file
 * (when there is one) and the pictures the materials use. Resolves once the
 * pictures are decoded, so that the first frame shows the finished model.
 */
export async function readZipModel(file: Blob): Promise<Group> {
  const zip = await JSZip.loadAsync(file);
  const archive = new Archive(
    Object.values(zip.files).filter((e) => !e.dir && !e.name.startsWith('__MACOSX/')),
  );
  const objEntry = archive.entries.find((e) => extensionOf(e.name) === 'obj');
  if (!objEntry) {
    throw new Error('The model archive holds no OBJ file');
  }
  const objText = await objEntry.async('string');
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
        const bytes = await entry.async('uint8array');
        urls.set(
          entry,
          URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type })),
        );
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

    const materials = new MTLLoader(manager).parse(await mtlEntry.async('string'), '');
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
