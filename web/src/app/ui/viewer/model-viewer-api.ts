// What the viewer service needs of the 3D viewer. Kept apart from the
// three.js code so that the service, and whatever imports it, does not pull
// three.js or JSZip into the initial JavaScript: the viewer itself is loaded
// on first use.

export type UpAxis = 'X' | 'Y' | 'Z';

export interface RgbaColor {
  /** 0 to 255. */
  r: number;
  g: number;
  b: number;
  /** 0 to 1. */
  a: number;
}

export interface ModelViewerOptions {
  background: RgbaColor;
}

export interface ModelViewer {
  /** Whether the WebGL context is lost (the GPU was reset or reclaimed). */
  readonly contextLost: boolean;
  /** Called each time the WebGL context is lost. */
  onContextLost(callback: () => void): void;
  /** Reads a zipped model (an OBJ with optional MTL and textures) into the scene. */
  loadZip(file: File): Promise<void>;
  /** Removes the model and frees its geometries, materials and textures. */
  clear(): void;
  /** Fits the drawing to the element's current size. */
  resize(): void;
  /** Smooths the model's meshes, keeping edges sharper than 45 degrees. */
  smoothMeshes(): void;
  /** Points the camera's up along `axis` and frames the model. */
  setUpVector(axis: UpAxis): void;
  /** (Re)places the shadow-casting light. */
  placeShadowLight(): void;
  render(): void;
  /** Frees everything and removes the canvas. */
  dispose(): void;
}

export type ModelViewerFactory = (
  element: HTMLElement,
  options: ModelViewerOptions,
) => Promise<ModelViewer>;

/** Shadow maps are square; this is the side asked for on capable GPUs. */
export const PREFERRED_SHADOW_MAP_SIZE = 8192;
/** A software rasteriser draws an 8192 map (256 MiB of depth) far too slowly. */
export const SOFTWARE_SHADOW_MAP_SIZE = 2048;

const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|softpipe|software/i;

/**
 * The side of the shadow map: the preferred size, but never more than the
 * GPU's largest texture (a larger map fails to allocate and the model draws
 * black), and smaller when WebGL runs on a software rasteriser.
 */
export function shadowMapSize(maxTextureSize: number, rendererName: string): number {
  const cap = SOFTWARE_RENDERERS.test(rendererName)
    ? SOFTWARE_SHADOW_MAP_SIZE
    : PREFERRED_SHADOW_MAP_SIZE;
  return Math.max(1, Math.min(cap, maxTextureSize));
}
